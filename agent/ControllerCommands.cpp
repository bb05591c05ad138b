/*
 * Builds the exact texts of controller commands as std::string values. Each text starts with a
 * mnemonic or a fixed prefix. Every number goes through NumberText or VectorText, which write it
 * either with a number pattern or as general number text. Checked builders (mnemonics, moves,
 * planes, vector sizes) raise a support run-time error before any text exists, so no partial
 * command is returned. GeneralVector and WriteBufferPointOfTexts write straight into character
 * buffers and avoid building intermediate strings for each point.
 */
#include "agent/ControllerCommands.h"

#include <cmath>
#include <cstring>

#include <algorithm>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace agent::ControllerCommands {

namespace {

constexpr const char* kControllerCommandsSource = "ControllerCommands";

// A mnemonic is two upper-case letters, or a letter and a digit ("K1", "B2").
// Anything else would reach the controller as a different command.
std::string_view CheckedMnemonic(std::string_view mnemonic) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // For example "KD" and "K1" pass, "k1" fails on case, "1K" fails because the first character
  // must be a letter, and "KDX" fails on length.
  if (mnemonic.size() != 2 || !upper(mnemonic[0]) || !(upper(mnemonic[1]) || digit(mnemonic[1]))) {
    support::Raise(support::kInvalidCall, kControllerCommandsSource,
                   "Not a controller mnemonic: \"" + std::string(mnemonic) + "\"");
  }
  return mnemonic;
}

std::string WithArguments(std::string_view mnemonic, std::string_view arguments) {
  // Exactly one blank always follows the mnemonic, even when arguments is empty, so an empty list
  // gives "TU " with a trailing blank.
  std::string text(CheckedMnemonic(mnemonic));
  text += ' ';
  text += arguments;
  return text;
}

// "X1,Y2,Z3" or "XI1,YI2,ZI3" through the shared vector forms.
std::string PrefixedVector(std::span<const double> v, std::string_view form, bool increment) {
  // increment picks the "XI..,YI..,ZI.." form used for arc increments; otherwise the "X..,Y..,Z.."
  // form is used.
  return increment ? support::XYZIText(v, form) : support::XYZText(v, form);
}

}  // namespace

std::string NumberText(double x, std::string_view form) {
  if (form.empty()) return support::GeneralText(x);
  // A pattern is applied first, and the result then goes through FixDecimalPoint so that the
  // separator is "." whatever the locale.
  return support::FixDecimalPoint(support::FormattedText(x, form));
}

std::string NumberText(long long n) { return support::GeneralText(n); }

namespace {

// prefix and the three values in general number text, joined by ",", made
// in one piece: a filter posts such a text for every point of a scan.
std::string GeneralVector(std::string_view prefix, std::span<const double> v) {
  // Fewer than three values raises before anything is written to the buffer.
  if (v.size() < 3) support::Raise(support::kSubscriptOutOfRange, kControllerCommandsSource);
  char buffer[16 + 3 * support::kMaxGeneralText];
  // The prefix length is checked before the copy into the fixed stack buffer; the three numbers
  // then follow, separated by two commas.
  if (prefix.size() > 16) support::Raise(support::kInvalidCall, kControllerCommandsSource);
  char* end = std::copy(prefix.begin(), prefix.end(), buffer);
  end = support::WriteGeneralText(end, v[0]);
  *end++ = ',';
  end = support::WriteGeneralText(end, v[1]);
  *end++ = ',';
  end = support::WriteGeneralText(end, v[2]);
  return std::string(buffer, end);
}

}  // namespace

std::string VectorText(std::span<const double> v, std::string_view form) {
  // With a pattern the shared support helper is used; with kGeneral the values go through
  // GeneralVector with no prefix.
  if (!form.empty()) return support::VectorText(v, form);
  return GeneralVector({}, v);
}

std::string Query(std::string_view mnemonic) { return std::string(CheckedMnemonic(mnemonic)); }

std::string Setting(std::string_view mnemonic, double value) {
  return WithArguments(mnemonic, NumberText(value));
}

std::string IntegerSetting(std::string_view mnemonic, long long value) {
  return WithArguments(mnemonic, NumberText(value));
}

std::string Setting(std::string_view mnemonic, std::span<const double> values, std::string_view form) {
  std::string arguments;
  // Commas go between values only: {1, 2, 3} in kGeneral gives "1,2,3", and an empty span adds
  // nothing.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) arguments += ',';
    arguments += NumberText(values[i], form);
  }
  return WithArguments(mnemonic, arguments);
}

std::string TypedSetting(std::string_view mnemonic, std::span<const std::string> typed) {
  std::string arguments;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (i > 0) arguments += ',';
    // The typed texts are not parsed as numbers; only FixDecimalPoint is applied, so any other
    // content reaches the controller unchanged.
    arguments += support::FixDecimalPoint(typed[i]);
  }
  return WithArguments(mnemonic, arguments);
}

std::string TrackTolerance(double h) {
  // One tolerance is used for all three axes: TrackTolerance(0.1) gives "TT 0.1,0.1,0.1".
  const double values[] = {h, h, h};
  return Setting("TT", values);
}

std::string MoveVM(std::span<const double> point, std::string_view pointForm,
                   std::span<const double> direction, std::string_view directionForm) {
  // A move is whole or not at all: a number that cannot be written raises
  // before any text exists, so no part of a "VM " ever reaches the machine.
  if (point.size() < 3 || direction.size() < 3) {
    support::Raise(support::kSubscriptOutOfRange, kControllerCommandsSource,
                   "A move needs three coordinates and three direction components");
  }
  // All six values are checked before VectorText runs, so a NaN or infinity anywhere means no "VM
  // " text is made.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!std::isfinite(point[i]) || !std::isfinite(direction[i])) {
      support::Raise(support::kOverflow, kControllerCommandsSource,
                     "A move whose position or direction is not a finite number cannot be written");
    }
  }
  return "VM " + VectorText(point, pointForm) + "," + VectorText(direction, directionForm);
}

std::string MoveWM(std::span<const double> point, std::string_view form) {
  return "WM " + PrefixedVector(point, form, false);
}

std::string MoveAM(std::span<const double> point, std::string_view form) {
  return "AM " + PrefixedVector(point, form, false);
}

std::string CircleMoveCW(std::span<const double> axis, std::span<const double> start,
                         std::span<const double> centre, std::string_view form, double radius,
                         double angle) {
  // Only the vectors use form; radius and angle are always general text, with the literal 0
  // between them.
  return "CW S," + VectorText(axis, form) + "," + VectorText(start, form) + "," + VectorText(centre, form) +
         "," + NumberText(radius) + ",0," + NumberText(angle);
}

std::string ScanSetupPolar(double cx, double cy, double increment, std::string_view form) {
  // For example, ScanSetupPolar(10, 20, 0.5, "0.000") gives "AS P,C10.000,20.000,I0.500,USER".
  return "AS P,C" + NumberText(cx, form) + "," + NumberText(cy, form) + ",I" + NumberText(increment, form) +
         ",USER";
}

std::string ScanSetupSpacing(double spacing, std::string_view form, std::string_view ending) {
  std::string text = "AS S,I" + NumberText(spacing, form);
  // An empty ending leaves no trailing comma after the spacing.
  if (!ending.empty()) {
    text += ',';
    text += ending;
  }
  return text;
}

std::string ScanSetupAxis(std::string_view axisLetter, double increment, std::string_view form) {
  return "AS " + std::string(axisLetter) + ",I" + NumberText(increment, form) + ",USER";
}

std::string TrackApproach(std::span<const double> direction) {
  return "AK " + VectorText(direction, kDirectionForm);
}

std::string TrackMove(std::string_view travel, std::string_view plane) {
  return "TM " + std::string(travel) + "," + std::string(plane);
}

std::string TrackMove(std::string_view travel, std::string_view plane, std::span<const double> increment,
                      std::string_view form) {
  return TrackMove(travel, plane) + "," + PrefixedVector(increment, form, true);
}

std::string TrackMoveAbout(std::string_view travel, std::span<const double> axis) {
  // The axis, written in kDirectionForm, takes the place of the plane letters in the TM text.
  return TrackMove(travel, VectorText(axis, kDirectionForm));
}

std::string TrackMoveAbout(std::string_view travel, std::span<const double> axis,
                           std::span<const double> increment, std::string_view form) {
  return TrackMoveAbout(travel, axis) + "," + PrefixedVector(increment, form, true);
}

std::string TrackMoveTo(std::string_view travel, std::string_view plane, std::span<const double> end,
                        std::string_view form) {
  return TrackMove(travel, plane) + "," + PrefixedVector(end, form, false);
}

std::string CircularPass(std::string_view plane, double cx, double cy, double radius, double startAngle,
                         double sweep, std::string_view linearForm, std::string_view angularForm) {
  return "CQ " + std::string(plane) + "," + NumberText(cx, linearForm) + "," + NumberText(cy, linearForm) +
         "," + NumberText(radius, linearForm) + "," + NumberText(startAngle, angularForm) + "," +
         NumberText(sweep, angularForm);
}

std::string CircularPassAbout(std::span<const double> axis, std::span<const double> start,
                              std::span<const double> centre, std::string_view centreForm, double radius,
                              double angle, std::string_view directionForm) {
  return "CQ S," + VectorText(axis, directionForm) + "," + VectorText(start, directionForm) + "," +
         VectorText(centre, centreForm) + "," + NumberText(radius) + ",0," + NumberText(angle);
}

std::string PlaneName(long firstAxis) {
  // The plane's letters start at the first axis and wrap round: XY, YZ, ZX.
  static constexpr std::string_view kLetters = "XYZX";
  // Only 2, 3 and 4 map to a plane; any other number raises before the substring is taken.
  if (firstAxis < 2 || firstAxis > 4) {
    support::Raise(support::kInvalidCall, kControllerCommandsSource,
                   "No working plane starts at axis " + std::to_string(firstAxis));
  }
  // The two letters are taken from the position firstAxis - 2: 4 gives substr(2, 2), which is
  // "ZX", and 3 gives "YZ".
  return std::string(kLetters.substr(static_cast<std::size_t>(firstAxis - 2), 2));
}

std::string BufferPoint(std::span<const double> point, std::string_view form) {
  // With kGeneral the whole "BM x,y,z" is written in one buffer; a pattern goes through the usual
  // string concatenation.
  if (form.empty()) return GeneralVector("BM ", point);
  return "BM " + VectorText(point, form);
}

char* WriteBufferPointOfTexts(char* out, std::string_view x, std::string_view y, std::string_view z) {
  // Nothing here checks that out has room for "BM ", the three texts and two commas; the caller
  // must supply that space.
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put("BM ");
  put(x);
  *out++ = ',';
  put(y);
  *out++ = ',';
  put(z);
  // Returns one past the last character written; no terminating null is added.
  return out;
}

std::string BufferPointInternal(std::span<const double> point) {
  return "BM INTERNAL," + VectorText(point);
}

std::string FitCircleAbout(std::span<const double> axis) { return "BC V" + VectorText(axis); }

std::string FitCircleInternalAbout(std::span<const double> axis) { return "BC INTERNAL,V" + VectorText(axis); }

std::string FitCylinder(std::span<const double> axis) { return "BI " + VectorText(axis); }

std::string FitCone(std::span<const double> axis) { return "BK " + VectorText(axis); }

std::string FitLine(std::string_view side) { return "B2 " + std::string(side); }

// The point index is sent negated, so ReadBufferPoint(3) gives "RB -3", while RemoveBufferPoint(3)
// below gives "UM 3".
std::string ReadBufferPoint(long j) { return "RB " + NumberText(-static_cast<long long>(j)); }

std::string RemoveBufferPoint(long j) { return "UM " + NumberText(static_cast<long long>(j)); }

}  // namespace agent::ControllerCommands
