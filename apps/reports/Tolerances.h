// The tolerances a program line carries after its class and instruction:
//
//   name=NAME              what the report calls the feature ("bore A")
//   CHAR=NOMINAL±TOL       a size or place toleranced both ways (also +-)
//   CHAR=NOMINAL+UP-LOW    upper limit NOMINAL+UP, lower limit NOMINAL-LOW
//   CHAR<=LIMIT            a form or position limit (its nominal is 0)
//   criterion=LS|MZ        the criterion of the form figures (default MZ)
//
// CHAR is one of diameter, diameter2, angle, x, y, z (sizes and places:
// `=`), position, roundness, cylindricity, flatness, straightness, form
// (limits: `<=`). Values are in the machine's length unit, angles in
// degrees. Only characteristics the command's kind of feature has are taken.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace apps {

// One toleranced characteristic.
struct Characteristic {
  QString name;        // "diameter", "roundness", ...
  bool limit = false;  // CHAR<=LIMIT: only an upper limit, the nominal 0
  double nominal = 0;
  double upper = 0;    // the upper limit's distance above the nominal (>= 0 for a limit)
  double lower = 0;    // the lower limit's distance below the nominal (0 for a limit)
  QString text;        // as written, for messages and reports

  double UpperLimit() const { return nominal + upper; }
  double LowerLimit() const { return limit ? 0.0 : nominal - lower; }
};

// The tolerances of one program line.
struct ToleranceSpec {
  QString name;                  // name=, empty when not given
  QString criterion = "MZ";      // the form criterion asked for: "MZ" or "LS"
  bool criterionGiven = false;
  std::vector<Characteristic> characteristics;

  bool Empty() const { return name.isEmpty() && characteristics.empty() && !criterionGiven; }
};

// The characteristics a command class's feature has ("ScanCircle": diameter,
// x, y, z, position, roundness, form); empty for classes without a figure.
QStringList CharacteristicsOf(const QString& className);

// True when token is a tolerance word (name=, criterion=, or starts with a
// characteristic's name followed by = or <=).
bool IsToleranceToken(const QString& token);

// Reads one tolerance word of a line of className into spec. Returns "" or
// why the word is refused ("roundness<=0.005x: ...").
QString ReadToleranceToken(const QString& token, const QString& className, ToleranceSpec& spec);

}  // namespace apps
