// What a circle instruction asks of its options (UND, the low-pass filter,
// and SIG, the outlier rejection) and what the scan makes of them: which
// pairs it reads at all, and whether the filter runs with the cutoff asked
// for, a lowered one, or not at all, and why. The report says so instead of
// letting a header's "UND 16" stand for a filter that never ran.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace apps {

struct CircleOptions {
  bool und = false;
  QString cutoffText;          // field 10 as given
  std::optional<double> cutoff;  // read as the scan reads it; empty when too large for a number
  bool sig = false;
  QString sigCode;             // the rejection code as given
  QStringList ignored;         // fields the scan does not read, and why
  // "UND 15", "SIG P2", "UND 15, SIG P2", or "" for what the scan reads.
  QString Summary() const;
};

// The options of a circle instruction as the scan reads them (through the
// circle's instruction unit); none when the scan refuses the instruction.
CircleOptions ReadCircleOptions(const QString& instruction);

// The sweep of a circle instruction in degrees (field 8; 0 is 360), 360
// when the scan refuses the instruction.
double CircleSweepDegrees(const QString& instruction);

// What becomes of the filter for points collected over sweep degrees:
// "" when it runs with the cutoff given, else the sentence saying what it
// does instead and why. Only for options with UND.
QString FilterOutcome(const CircleOptions& options, long points, double sweepDegrees);

// Whether the filter runs (with the cutoff given or a lowered one).
bool FilterRuns(const CircleOptions& options, long points, double sweepDegrees);

// Whether the SIG code has a usable multiple (a whole number after its
// first letter that fits a 16-bit integer); "" or why not.
QString SigmaCodeProblem(const QString& code);

}  // namespace apps
