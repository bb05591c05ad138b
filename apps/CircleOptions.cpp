/*
 * Interprets the option fields after field 8 of a circle scan instruction and decides what the
 * undulation filter does with a given number of points. ReadCircleOptions turns the trailing
 * fields into UND and SIG settings, plus notes on fields it ignored. CircleSweepDegrees reads the
 * sweep from field 8. FilterOutcome and FilterRuns combine both with a point count under one rule:
 * the asked cutoff is lowered to the highest the point density carries, and the filter runs only
 * if the result is 15, 50, 150 or 500.
 */
#include "apps/CircleOptions.h"

#include <cmath>
#include <string>
#include <vector>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace apps {

namespace {

QString Field(const std::vector<std::string>& f, std::size_t i) {
  return i < f.size() ? QString::fromStdString(f[i]) : QString();
}

// The highest cutoff a profile of p points per revolution carries.
double HighestCutoff(double p) {
  // The thresholds are five points per undulation, so 2500 points a revolution carry 500 and 750
  // carry 150. Below 75 they carry nothing, and 1000 points give 150.
  if (p >= 2500) return 500;
  if (p >= 750) return 150;
  if (p >= 250) return 50;
  if (p >= 75) return 15;
  return 0;
}

bool FilterCutoff(double c) { return c == 15 || c == 50 || c == 150 || c == 500; }

}  // namespace

QString CircleOptions::Summary() const {
  QStringList parts;
  if (und) parts << "UND " + cutoffText.trimmed();
  if (sig) parts << "SIG " + sigCode.trimmed();
  return parts.join(", ");
}

CircleOptions ReadCircleOptions(const QString& instruction) {
  CircleOptions o;
  std::vector<std::string> f;
  const int count = support::SplitText(instruction.toStdString(), ",", f);
  // Nine fields or fewer carry no options, so the defaults come back with no note.
  if (count <= 9) return o;
  auto keyword = [&](std::size_t i) { return Field(f, i).toUpper(); };
  auto takeUnd = [&](std::size_t i) {
    o.und = true;
    o.cutoffText = Field(f, i);
    // A cutoff that LeadingNumber rejects leaves und set but cutoff empty. FilterOutcome reports
    // that, and FilterRuns treats it as no filter.
    try {
      o.cutoff = support::LeadingNumber(f.size() > i ? f[i] : std::string());
    } catch (const support::RuntimeError&) {
      o.cutoff.reset();
    }
  };
  auto takeSig = [&](std::size_t i) {
    o.sig = true;
    o.sigCode = Field(f, i);
  };
  // With 11 fields, the one pair at 9-10 may use either keyword. With 13 fields the order is
  // fixed, UND first, and each pair is judged on its own, so a bad first pair still lets SIG at
  // field 11 be read.
  if (count == 11) {
    if (keyword(9) == "UND") {
      takeUnd(10);
    } else if (keyword(9) == "SIG") {
      takeSig(10);
    } else {
      o.ignored << QString("fields 9 and 10 ('%1', '%2'): field 9 is neither UND nor SIG")
                       .arg(Field(f, 9), Field(f, 10));
    }
  } else if (count == 13) {
    if (keyword(9) == "UND") {
      takeUnd(10);
    } else {
      o.ignored << QString("fields 9 and 10 ('%1', '%2'): with 13 fields field 9 must be UND")
                       .arg(Field(f, 9), Field(f, 10));
    }
    if (keyword(11) == "SIG") {
      takeSig(12);
    } else {
      o.ignored << QString("fields 11 and 12 ('%1', '%2'): with 13 fields field 11 must be SIG")
                       .arg(Field(f, 11), Field(f, 12));
    }
  } else {
    o.ignored << QString("fields 9 to %1: the scan reads UND and SIG only with 11 or 13 fields, not %2")
                     .arg(count - 1)
                     .arg(count);
  }
  return o;
}

double CircleSweepDegrees(const QString& instruction) {
  std::vector<std::string> f;
  support::SplitText(instruction.toStdString(), ",", f);
  // Fewer than nine fields, a sweep of 0 or an unreadable field 8 all count as a full circle.
  if (f.size() < 9) return 360;
  try {
    const double sweep = support::LeadingNumber(f[8]);
    return sweep == 0 ? 360 : sweep;
  } catch (const support::RuntimeError&) {
    return 360;
  }
}

QString FilterOutcome(const CircleOptions& o, long points, double sweepDegrees) {
  if (!o.und) return {};
  if (!o.cutoff) return QString("UND %1 was not used: the cutoff is too large for a number").arg(o.cutoffText.trimmed());
  const double asked = *o.cutoff;
  const double sweep = sweepDegrees == 0 ? 360 : sweepDegrees;
  // The points are scaled to a full turn: 200 points over a 180-degree sweep count as 400, whose
  // highest cutoff is 50. So UND 150 is lowered to 50, and the lowering is reported.
  const double perRevolution = static_cast<double>(points) * 360 / sweep;
  const double highest = HighestCutoff(perRevolution);
  const double used = std::min(asked, highest);
  const QString density = QString("%1 points per revolution").arg(perRevolution, 0, 'g', 6);
  const QString instead = o.sig ? QString("the points are not filtered") : QString("the filtered points are a copy of the raw ones");
  if (FilterCutoff(used)) {
    if (used == asked) return {};
    return QString("UND %1 was lowered to %2: %3 carry no more undulations").arg(asked).arg(used).arg(density);
  }
  // This branch is reached when even 15 is out of reach. With 60 points on a full circle the
  // highest cutoff is 0, so the value used is 0, which is not a cutoff.
  if (asked > highest && highest == 0)
    return QString("UND %1 was not used: %2 are too few for the filter (it needs at least 75); %3")
        .arg(asked)
        .arg(density, instead);
  if (asked > highest)
    return QString("UND %1 was not used: %2 carry at most %3, and %1 is not a cutoff of the filter; %4")
        .arg(asked)
        .arg(density)
        .arg(highest)
        .arg(instead);
  // An asked value that is within reach but is not a filter cutoff ends here, for example UND 20
  // with 1000 points.
  return QString("UND %1 was not used: the filter's cutoffs are 15, 50, 150 and 500 undulations; %2")
      .arg(o.cutoffText.trimmed(), instead);
}

// This must agree with FilterOutcome: for a readable UND cutoff it is true exactly when the
// lowered cutoff is one of the four. In those cases FilterOutcome returns empty or reports the
// lowering.
bool FilterRuns(const CircleOptions& o, long points, double sweepDegrees) {
  if (!o.und || !o.cutoff) return false;
  const double sweep = sweepDegrees == 0 ? 360 : sweepDegrees;
  return FilterCutoff(std::min(*o.cutoff, HighestCutoff(static_cast<double>(points) * 360 / sweep)));
}

// The first letter is dropped before the multiple is parsed, so "P3" checks "3" and a one-letter
// code passes an empty text. An empty result means LocaleNumber and ToInteger both accepted the
// multiple.
QString SigmaCodeProblem(const QString& code) {
  const std::string upper = code.toUpper().toStdString();
  try {
    support::ToInteger(support::LocaleNumber(upper.size() > 1 ? upper.substr(1) : std::string()));
  } catch (const support::RuntimeError& e) {
    return QString("SIG %1 has no usable multiple after its first letter (%2)")
        .arg(code.trimmed(), QString::fromStdString(e.Description()));
  }
  return {};
}

}  // namespace apps
