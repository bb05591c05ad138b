// The fault matrix: every scan class run on the virtual machine with one
// fault at each place a fault can strike, and what the host and the machine
// see afterwards checked against what a scan promises whatever goes wrong.
//
// A representative instruction is run once without a fault to learn its
// requests (the places where the agent waits for the host) and its passes.
// Then it runs once per request with that request's first command failing
// (s0 not 0), once per request with the request hanging and the host
// cancelling it, the host terminating the object, the user pressing "Abort
// Scan", and the creating host going away; once per pass with a deflection
// fault breaking that pass off; and once with the deflection status stuck
// on a value that is no pass mode.
//
// Every run must end: the host hears AgentComplete exactly once (never
// after the host itself terminated the object), nothing is posted after
// that, no request is left pending, the controller settings the scan changed
// are back where the window restores them, no point file stays open, and the
// window and the object are released.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "sim/Scene.h"

namespace faults {

// A scan instruction the matrix runs.
struct MatrixInstruction {
  const char* name;         // a short readable name: "Circle_UND"
  const char* feature;      // the feature of the built-in part it measures
  const char* className;    // "ScanCircle"
  const char* instruction;  // its instruction text
  bool online = true;       // MpOnline of the machine
  // Where the probe centre stands when the command starts (a segment goes
  // on from where the previous command left the probe); unset: the
  // machine's parking place.
  std::optional<sim::Vec3> start;
};

// The instructions of the matrix: one or two of each scan class, on line,
// and off line where the scan does something else then.
const std::vector<MatrixInstruction>& MatrixInstructions();

enum class Fault {
  kNone,             // a clean run
  kFail,             // the request's first command fails (s0 = 1)
  kHangCancel,       // the request never completes; the host cancels it
  kTerminate,        // the request hangs; the host terminates the object
  kAbort,            // the request hangs; the user presses "Abort Scan"
  kHostGone,         // the request hangs; the host goes away, the object is released
  kDeflection,       // a deflection fault breaks the pass off (status 2)
  kDeflectionStuck,  // every pass ends with deflection status 3, no pass mode
};

// "fail", "cancel", ...: the short name of a fault.
const char* FaultName(Fault fault);

// What a clean run showed.
struct Survey {
  int requests = 0;  // requests posted
  int passes = 0;    // scan passes the controller began
  // For request k (from 1), the number of the command text that starts it
  // among all texts the controller executed (from 1): element k - 1.
  std::vector<int> firstText;
  QStringList texts;  // the first command text of each request
};

// One cell: a fault at a place (a request or a pass, from 1; 0 for kNone and
// kDeflectionStuck).
struct Cell {
  Fault fault = Fault::kNone;
  int position = 0;
};

// The outcome of one run.
struct Outcome {
  bool ended = false;        // the run came to its end in time
  int agentCompletes = 0;    // AgentComplete calls the host heard
  bool lastAborted = false;  // the flag of the last one
  int requests = 0;          // requests posted
  int boxes = 0;             // message boxes answered
  QStringList problems;      // every promise broken; empty for a clean end
  bool Clean() const { return ended && problems.isEmpty(); }
};

// Runs an instruction without a fault and records its requests and passes.
// The clean run's own outcome goes to *outcome when given.
Survey SurveyInstruction(const MatrixInstruction& instruction, Outcome* outcome = nullptr);

// The cells of an instruction, from its survey: the clean run, then the
// request faults request by request, the pass faults, the stuck status.
std::vector<Cell> CellsOf(const MatrixInstruction& instruction, const Survey& survey);

// Runs one cell and checks every promise.
Outcome RunCell(const MatrixInstruction& instruction, const Survey& survey, const Cell& cell);

// "Circle_UND_fail_at_7": a readable name of a cell.
std::string CellName(const MatrixInstruction& instruction, const Cell& cell);

}  // namespace faults
