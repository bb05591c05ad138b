/*
 * Reads a segment instruction in one of two forms. A bare "0" (blanks around it allowed) asks for
 * a new path, and nothing else is read. Any other text splits at its first comma into a leniently
 * read spacing and a blank-trimmed move, whose upper-cased copy must contain AM or WM. All the
 * reading runs inside ReadGuarded.
 */
#include "scan/instructions/SegmentInstruction.h"

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace instructions {

namespace {

constexpr const char* kSegmentInstructionSource = "SegmentInstruction";

// Trims spaces only, not tabs, so "  AM X1 " gives "AM X1". An all-blank or empty text gives an
// empty string.
std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

Parsed<SegmentInstruction> ReadSegmentInstruction(std::string_view instruction) {
  return ReadGuarded<SegmentInstruction>([&]() -> Parsed<SegmentInstruction> {
    SegmentInstruction s;
    // This test comes before the comma search, so " 0 " starts a new path. "0,AM X1" is not "0",
    // so it goes on and is refused for its spacing of 0.
    if (TrimBlanks(instruction) == "0") {
      s.newPath = true;
      return s;
    }
    // Only the first comma splits the text: in "0.5,AM X10,Y0,Z5" the later commas stay in the
    // move.
    const auto comma = instruction.find(',');
    if (comma == std::string_view::npos) {
      support::Raise(support::kInvalidCall, kSegmentInstructionSource, "A segment needs a spacing and a move command");
    }
    s.spacingText = std::string(instruction.substr(0, comma));
    s.spacing = support::LeadingNumber(s.spacingText);
    s.move = TrimBlanks(instruction.substr(comma + 1));
    s.moveKeyword = support::UpperText(s.move);
    // The spacing must be exactly 0 to be refused; a negative spacing passes.
    if (s.spacing == 0) return Refusal{"the point spacing '" + s.spacingText + "' is 0"};
    // The search runs on the upper-cased copy, so "am x1" passes, while the refusal quotes the
    // move as typed.
    if (s.moveKeyword.find("AM") == std::string::npos && s.moveKeyword.find("WM") == std::string::npos) {
      return Refusal{"the move '" + s.move + "' is neither an AM nor a WM move"};
    }
    return s;
  });
}

FieldGuide SegmentFieldGuide() {
  return {"ScanSegment",
          "one segment of a path built up segment by segment",
          "0, or 2 and more",
          {{"", "0: start a new path (deletes the point file)"},
           {"0", "point increment, not 0"},
           {"1-", "a move command containing AM or WM, e.g. AM X10,Y0,Z5; the pass starts where the probe"},
           {"", "       stands and needs the surface there: a path is built in a program after a scan that"},
           {"", "       leaves the probe on the part (apps/examples/whole-part.prog)"}},
          {"0   (start a new path)"}};
}

}  // namespace instructions
