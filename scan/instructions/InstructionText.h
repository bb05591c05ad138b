// What every kind's instruction shares: the text split at "," into fields,
// read the way the scans read them (keywords upper-cased, numbers read
// leniently with "." as separator), the reason an instruction is refused,
// and the field guide `tracera list` prints.
//
// No Qt here: the scans, the reports, the listing and the fuzz targets read
// an instruction through the same units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace instructions {

// The most points one scan may gather: what the controller's point table
// holds. An instruction whose levels, rows or lines would ask for more (at
// their nominal spacing, one point at least per level, row or line) is
// refused before anything moves, so that a mistyped count cannot fill the
// memory.
inline constexpr double kMaxScanPoints = 5.0e6;

// The reason for a count whose points would not fit the controller's table:
// what names the count and its value, the points it would give.
std::string TooManyPointsReason(const std::string& what, double points);

// The side of the material by its keyword: -1 for "INT" (a bore, a hole, a
// cavity), +1 for "EXT" (a boss, a shaft, a ball); nothing for another word.
std::optional<double> SenseOfSide(const std::string& side);

// text without its leading and trailing spaces.
std::string Trimmed(const std::string& text);

// Why an instruction is refused. reason is what the user reads: the field,
// its value and the rule it breaks. A field the reading cannot take at all
// (one missing after a closing comma, a count beyond its whole number)
// stops it with a run-time error instead: errorNumber is then its number
// and reason its description.
struct Refusal {
  Refusal() = default;
  explicit Refusal(std::string why, long number = 0, std::string source = {})
      : reason(std::move(why)), errorNumber(number), errorSource(std::move(source)) {}

  std::string reason;
  long errorNumber = 0;
  std::string errorSource;  // the routine that raised the error
};

// An instruction read: its fields, or why it was refused.
template <class Fields>
class Parsed {
 public:
  Parsed(Fields fields) : fields_(std::move(fields)) {}  // NOLINT: a reading that took the instruction
  Parsed(Refusal refusal) : refusal_(std::move(refusal)) {}  // NOLINT: one that refused it

  explicit operator bool() const { return fields_.has_value(); }
  const Fields& operator*() const { return *fields_; }
  const Fields* operator->() const { return &*fields_; }
  // Why it was refused; empty when it was not.
  const Refusal& refusal() const { return refusal_; }

 private:
  std::optional<Fields> fields_;
  Refusal refusal_;
};

// The instruction text split at ",": the first field keeps its blanks, a
// later one loses those in front of it. A text that ends with "," counts one
// field more than it stores.
class InstructionText {
 public:
  InstructionText() = default;
  explicit InstructionText(std::string_view text);

  // The field count: one more than the fields stored when the text ends
  // with ","; 0 when the text could not be split.
  int Count() const { return count_; }
  // The fields stored.
  const std::vector<std::string>& Fields() const { return fields_; }
  // Field i as given; raises error 9 when it was not stored.
  const std::string& Field(int i) const;
  // Field i upper-cased, for comparing keywords; raises 9 like Field.
  std::string Keyword(int i) const;
  // Field i read as a number, leniently ("" or text reads as 0); raises 9
  // like Field, 6 for a number too large for a Double.
  double Number(int i) const;
  // Field i as given, in quotes, for a reason; "''" when it was not stored.
  std::string Quoted(int i) const;

 private:
  int count_ = 0;
  std::vector<std::string> fields_;
};

// Runs read, the reading of one kind's instruction; a run-time error it
// raises comes back as the refusal carrying the error's number.
template <class Fields, class Read>
Parsed<Fields> ReadGuarded(Read&& read);

// --- The field guide of `tracera list` --------------------------------------

// One field (or group of fields) of an instruction.
struct GuideField {
  std::string position;  // "0", "3-5", "9-12"; empty for a line that goes on
  std::string meaning;
};

// One kind's instruction as `tracera list` shows it.
struct FieldGuide {
  std::string className;   // "ScanCircle"
  std::string feature;     // one line: what it measures
  std::string fieldCount;  // the accepted numbers of fields: "9, 11 or 13"
  std::vector<GuideField> fields;
  std::vector<std::string> examples;  // instructions that run against the built-in scene
};

}  // namespace instructions

#include "scan/instructions/InstructionText.inc"
