// `tracera program`: a measurement program of several commands run in order
// against one virtual measuring machine, the way a host runs one: each
// command object created, initialised, waited for and terminated in turn,
// the machine's state (the probe's place, the settings a setup dialog
// changed, the scan-data file of a segment path) carried from one to the
// next. It prints one summary table with the verdicts of the tolerances,
// keeps every command's results in a folder of its own, and writes the JSON,
// HTML and PDF reports of the run (and with --report the JSON elsewhere too).
//
// A program file holds one command a line: the class, then the instruction
// (in double quotes when it holds blanks), and for a setup dialog of Agent
// optionally values=V1,V2 to type into its boxes before OK; for a scan
// optionally name=NAME and the tolerances of its figures (Tolerances.h).
// Blank lines and lines starting with # are skipped.
#pragma once

#include <QString>
#include <vector>

#include "apps/cli/CommandLine.h"
#include "apps/reports/Tolerances.h"

namespace apps {

// One command of a program.
struct ProgramLine {
  int lineNumber = 0;
  QString className;    // as the catalogue names it ("ScanCircle", "Agent")
  QString instruction;
  QString values;       // for Agent: the values to type; empty: keep the dialog's
  bool valuesGiven = false;
  ToleranceSpec tolerances;  // name=, the characteristics and their tolerances
};

// The commands of a program text, or the first malformed line as an error
// "line N: ..." (nothing of the program has run then).
struct ParsedProgram {
  std::vector<ProgramLine> lines;
  QString error;
};
ParsedProgram ParseProgram(const QString& text);

// Runs the program args.programFile; needs a QApplication. Keeps its results
// (ResultsFolder.h) and returns the exit code: 0 when every command gave its
// result and every characteristic lies within its tolerance, 5 when one lies
// outside, 1 when a command gave no result, 2 or 3 for a program or scene
// that cannot be used.
int RunProgram(const Arguments& args);

}  // namespace apps
