/*
 * Turns what the circle instruction reader parsed into option state and sentences for the command
 * line. ReadCircleOptions copies the UND and SIG flags and texts and lists the trailing fields the
 * scan ignores. FilterOutcome and FilterRuns work out points per revolution from a point count and
 * a sweep, then compare the cutoff with what the filter can use. SigmaCodeProblem turns the rule
 * reader's exception into a message.
 */
#include "apps/cli/CircleOptions.h"

#include <cmath>
#include <string>
#include <vector>

#include "scan/instructions/CircleInstruction.h"
#include "support/RuntimeError.h"

namespace apps {

namespace {

// Field i of the instruction as given, "" when it was not stored.
QString Field(const instructions::InstructionText& t, int i) {
  // The stored fields can be fewer than Count(); an index past them yields an empty string.
  return i < int(t.Fields().size()) ? QString::fromStdString(t.Fields()[std::size_t(i)]) : QString();
}

}  // namespace

QString CircleOptions::Summary() const {
  QStringList parts;
  if (und) parts << "UND " + cutoffText.trimmed();
  if (sig) parts << "SIG " + sigCode.trimmed();
  return parts.join(", ");
}

CircleOptions ReadCircleOptions(const QString& instruction) {
  // The options as the scan reads them: an instruction it refuses has none.
  CircleOptions o;
  const auto parsed = instructions::ReadCircleInstruction(instruction.toStdString());
  if (!parsed) return o;
  o.und = parsed->und;
  o.cutoffText = QString::fromStdString(parsed->cutoffText);
  // The cutoff stays empty without UND, and also when the parsed cutoff itself is empty.
  if (o.und) o.cutoff = parsed->cutoff;
  o.sig = parsed->sig;
  o.sigCode = QString::fromStdString(parsed->sigCode);
  const instructions::InstructionText& t = parsed->text;
  const int count = t.Count();
  // Nine or fewer fields carry no option pairs, so nothing is ignored.
  if (count <= 9) return o;
  if (count == 11) {
    if (!o.und && !o.sig)
      o.ignored << QString("fields 9 and 10 ('%1', '%2'): field 9 is neither UND nor SIG").arg(Field(t, 9), Field(t, 10));
  } else if (count == 13) {
    if (!o.und)
      o.ignored << QString("fields 9 and 10 ('%1', '%2'): with 13 fields field 9 must be UND").arg(Field(t, 9), Field(t, 10));
    if (!o.sig)
      o.ignored << QString("fields 11 and 12 ('%1', '%2'): with 13 fields field 11 must be SIG")
                       .arg(Field(t, 11), Field(t, 12));
  } else {
    // Any other count: e.g. 12 fields gives "fields 9 to 11: ... not 12".
    o.ignored << QString("fields 9 to %1: the scan reads UND and SIG only with 11 or 13 fields, not %2")
                     .arg(count - 1)
                     .arg(count);
  }
  return o;
}

double CircleSweepDegrees(const QString& instruction) {
  const auto parsed = instructions::ReadCircleInstruction(instruction.toStdString());
  return parsed ? parsed->sweep : 360;
}

QString FilterOutcome(const CircleOptions& o, long points, double sweepDegrees) {
  if (!o.und) return {};
  if (!o.cutoff) return QString("UND %1 was not used: the cutoff is too large for a number").arg(o.cutoffText.trimmed());
  const double asked = *o.cutoff;
  // A sweep of 0 means a full circle.
  const double sweep = sweepDegrees == 0 ? 360 : sweepDegrees;
  // E.g. 180 points over a 90 degree sweep gives 720 points per revolution.
  const double perRevolution = static_cast<double>(points) * 360 / sweep;
  const double highest = instructions::MaxFilterCutoff(perRevolution);
  // The filter cannot use more than the density allows, so the smaller of the two is what it would
  // use.
  const double used = std::min(asked, highest);
  const QString density = QString("%1 points per revolution").arg(perRevolution, 0, 'g', 6);
  const QString instead = o.sig ? QString("the points are not filtered") : QString("the filtered points are a copy of the raw ones");
  // The filter runs only when the value used is one of its cutoffs. E.g. asking for 500 when the
  // highest is 150 gives "lowered to 150".
  if (instructions::IsFilterCutoff(used)) {
    if (used == asked) return {};
    return QString("UND %1 was lowered to %2: %3 carry no more undulations").arg(asked).arg(used).arg(density);
  }
  // A highest value of 0 means the density allows no cutoff at all.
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
  // Reached when the asked value fits the density but is not a cutoff, e.g. UND 16.
  return QString("UND %1 was not used: the filter's cutoffs are 15, 50, 150 and 500 undulations; %2")
      .arg(o.cutoffText.trimmed(), instead);
}

// Uses the same test as FilterOutcome; the two must stay in step, or the report would disagree
// with itself.
bool FilterRuns(const CircleOptions& o, long points, double sweepDegrees) {
  if (!o.und || !o.cutoff) return false;
  const double sweep = sweepDegrees == 0 ? 360 : sweepDegrees;
  const double highest = instructions::MaxFilterCutoff(static_cast<double>(points) * 360 / sweep);
  return instructions::IsFilterCutoff(std::min(*o.cutoff, highest));
}

QString SigmaCodeProblem(const QString& code) {
  try {
    // The result is discarded; only whether the reader throws matters.
    instructions::ReadSigmaRule(code.toStdString());
  } catch (const support::RuntimeError& e) {
    return QString("SIG %1 has no usable multiple after its first letter (%2)")
        .arg(code.trimmed(), QString::fromStdString(e.Description()));
  }
  return {};
}

}  // namespace apps
