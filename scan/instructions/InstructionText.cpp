/*
 * Implements the reading helpers that every kind shares. The text is split once, when the
 * InstructionText is built, and each accessor then reads a stored field by its index. An index
 * outside the stored fields raises the subscript error, except in Quoted: it builds refusal
 * reasons, so it falls back to "''" and composing a reason never raises.
 */
#include "scan/instructions/InstructionText.h"

#include <cstdio>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace instructions {

namespace {

constexpr const char* kInstructionTextSource = "InstructionText";

}  // namespace

// points is printed to three significant digits and the limit in full, so 7,234,567 reads
// "7.23e+06" and the limit reads "5000000".
std::string TooManyPointsReason(const std::string& what, double points) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3g", points);
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.0f", kMaxScanPoints);
  return what + " would give about " + text + " points, more than the " + limit +
         " the controller's point table holds";
}

std::optional<double> SenseOfSide(const std::string& side) {
  if (side == "INT") return -1.0;
  if (side == "EXT") return 1.0;
  return std::nullopt;
}

// Only spaces are stripped, not tabs: "  ab " gives "ab", and a text of nothing but spaces gives
// "".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

InstructionText::InstructionText(std::string_view text) { count_ = support::SplitText(text, ",", fields_); }

const std::string& InstructionText::Field(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= fields_.size()) {
    support::Raise(support::kSubscriptOutOfRange, kInstructionTextSource,
                   "The instruction has no field " + std::to_string(i));
  }
  return fields_[static_cast<std::size_t>(i)];
}

std::string InstructionText::Keyword(int i) const { return support::UpperText(Field(i)); }

double InstructionText::Number(int i) const { return support::LeadingNumber(Field(i)); }

std::string InstructionText::Quoted(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= fields_.size()) return "''";
  return "'" + fields_[static_cast<std::size_t>(i)] + "'";
}

}  // namespace instructions
