// The exact texts of the controller commands.
#include "agent/ControllerCommands.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace {

namespace cc = agent::ControllerCommands;

// One helper call and the exact text it must produce. build is a lambda so the call runs only when
// a test invokes it, after that test has set its decimal separator, which lets one table serve
// both text tests.
struct TextCase {
  const char* name;
  std::function<std::string()> build;
  const char* expected;
};

// A point with a negative fractional coordinate, so padding and sign show in the output: the
// pattern "0.000" writes -2.5 as -2.500.
const std::array<double, 3> kPoint{10, -2.5, 30};
// Used as a direction. MoveVM writes a direction with six decimals whatever the point's pattern,
// so 1 becomes "1.000000".
const std::array<double, 3> kAxisZ{0, 0, 1};
// A second vector with fractional parts. When MoveVM is also given a pattern for it, as in "move
// VM both linear", it follows that pattern: 0.6,-0.8,0.0.
const std::array<double, 3> kStart{0.6, -0.8, 0};

// The table is rebuilt on each call, and both text tests loop over it, so a case added here is
// checked with and without a decimal comma.
std::vector<TextCase> Cases() {
  // Patterns traced below: "0.0#####" keeps one decimal and drops trailing zeros, so 10 becomes
  // 10.0 and -2.5 stays -2.5. Without a pattern 2.0 is written "2". ReadBufferPoint(17) writes "RB
  // -17", and PlaneName maps 2, 3 and 4 to XY, YZ and ZX.
  return {
      {"query", [] { return cc::Query("KD"); }, "KD"},
      {"query with digit", [] { return cc::Query("K1"); }, "K1"},
      {"setting general", [] { return cc::Setting("KD", 0.05); }, "KD 0.05"},
      {"setting whole", [] { return cc::Setting("K1", 2.0); }, "K1 2"},
      {"setting integer", [] { return cc::IntegerSetting("FS", 0); }, "FS 0"},
      {"setting three", [] { return cc::Setting("TU", std::array<double, 3>{1, 2.5, 3}); }, "TU 1,2.5,3"},
      {"setting three formatted",
       [] { return cc::Setting("TU", std::array<double, 3>{1, 2.5, 3}, "0.00"); }, "TU 1.00,2.50,3.00"},
      {"track tolerance", [] { return cc::TrackTolerance(0.005); }, "TT 0.005,0.005,0.005"},
      {"move VM", [] { return cc::MoveVM(kPoint, "0.0000", kAxisZ); },
       "VM 10.0000,-2.5000,30.0000,0.000000,0.000000,1.000000"},
      {"move VM both linear", [] { return cc::MoveVM(kPoint, "0.0", kStart, "0.0"); }, "VM 10.0,-2.5,30.0,0.6,-0.8,0.0"},
      {"move WM", [] { return cc::MoveWM(kPoint, "0.000"); }, "WM X10.000,Y-2.500,Z30.000"},
      {"move AM", [] { return cc::MoveAM(kPoint, "0.0#####"); }, "AM X10.0,Y-2.5,Z30.0"},
      {"circle move", [] { return cc::CircleMoveCW(kAxisZ, kStart, kPoint, "0.0", 12.5, -90); },
       "CW S,0.0,0.0,1.0,0.6,-0.8,0.0,10.0,-2.5,30.0,12.5,0,-90"},
      {"setup polar", [] { return cc::ScanSetupPolar(10, 20, -2, "0.000"); }, "AS P,C10.000,20.000,I-2.000,USER"},
      {"setup spacing", [] { return cc::ScanSetupSpacing(0.3, "0.000"); }, "AS S,I0.300,USER"},
      {"setup spacing general", [] { return cc::ScanSetupSpacing(0.92, cc::kGeneral); }, "AS S,I0.92,USER"},
      {"setup spacing internal", [] { return cc::ScanSetupSpacing(1, "0.0", "INTERNAL"); }, "AS S,I1.0,INTERNAL"},
      {"setup spacing no ending", [] { return cc::ScanSetupSpacing(1, "0.0", ""); }, "AS S,I1.0"},
      {"setup axis", [] { return cc::ScanSetupAxis("X", 0.5, cc::kGeneral); }, "AS X,I0.5,USER"},
      {"track approach", [] { return cc::TrackApproach(std::array<double, 3>{-1, 0, 0}); },
       "AK -1.000000,0.000000,0.000000"},
      {"track move full", [] { return cc::TrackMove("+Y", "XY"); }, "TM +Y,XY"},
      {"track move arc", [] { return cc::TrackMove("-X", "YZ", std::array<double, 3>{0, -5, 5}, "0.00"); },
       "TM -X,YZ,XI0.00,YI-5.00,ZI5.00"},
      {"track move about", [] { return cc::TrackMoveAbout("+Z", kAxisZ); }, "TM +Z,0.000000,0.000000,1.000000"},
      {"track move about arc", [] { return cc::TrackMoveAbout("+Z", kAxisZ, kPoint, "0.0"); },
       "TM +Z,0.000000,0.000000,1.000000,XI10.0,YI-2.5,ZI30.0"},
      {"track move to", [] { return cc::TrackMoveTo("LEFT", "ZX", kPoint, "0.0"); }, "TM LEFT,ZX,X10.0,Y-2.5,Z30.0"},
      {"circular pass", [] { return cc::CircularPass("XY", 10, 20, 12.3456, 0, 360, "0.000", "0.00"); },
       "CQ XY,10.000,20.000,12.346,0.00,360.00"},
      {"circular pass about", [] { return cc::CircularPassAbout(kAxisZ, kStart, kPoint, "0.0", 10.8, 360); },
       "CQ S,0.000000,0.000000,1.000000,0.600000,-0.800000,0.000000,10.0,-2.5,30.0,10.8,0,360"},
      {"circular pass about own form",
       [] { return cc::CircularPassAbout(kAxisZ, kStart, kPoint, "0.0#####", 5, -180, "0.0#####"); },
       "CQ S,0.0,0.0,1.0,0.6,-0.8,0.0,10.0,-2.5,30.0,5,0,-180"},
      {"buffer point", [] { return cc::BufferPoint(kPoint); }, "BM 10,-2.5,30"},
      {"buffer point formatted", [] { return cc::BufferPoint(kPoint, "0.00"); }, "BM 10.00,-2.50,30.00"},
      {"buffer point internal", [] { return cc::BufferPointInternal(kPoint); }, "BM INTERNAL,10,-2.5,30"},
      {"fit circle about", [] { return cc::FitCircleAbout(kAxisZ); }, "BC V0,0,1"},
      {"fit circle internal", [] { return cc::FitCircleInternalAbout(kStart); }, "BC INTERNAL,V0.6,-0.8,0"},
      {"fit cylinder", [] { return cc::FitCylinder(kAxisZ); }, "BI 0,0,1"},
      {"fit cone", [] { return cc::FitCone(kAxisZ); }, "BK 0,0,1"},
      {"fit line", [] { return cc::FitLine("+Y"); }, "B2 +Y"},
      {"read buffer point", [] { return cc::ReadBufferPoint(17); }, "RB -17"},
      {"remove buffer point", [] { return cc::RemoveBufferPoint(17); }, "UM 17"},
      {"plane XY", [] { return cc::PlaneName(2); }, "XY"},
      {"plane YZ", [] { return cc::PlaneName(3); }, "YZ"},
      {"plane ZX", [] { return cc::PlaneName(4); }, "ZX"},
      {"typed", [] { return cc::TypedSetting("KS", std::array<std::string, 2>{"12", "3.5"}); }, "KS 12,3.5"},
  };
}

class ControllerCommandTexts : public ::testing::Test {
 protected:
  // Runs after every test, failed ones included, so a separator set by one test never changes the
  // next.
  void TearDown() override { support::SetDecimalSeparator(""); }
};

TEST_F(ControllerCommandTexts, EachHelperComposesItsExactText) {
  for (const TextCase& c : Cases()) {
    // All cases share one test, so the streamed name tells which case failed.
    EXPECT_EQ(c.build(), c.expected) << c.name;
  }
}

// Under a locale that writes 12,5 a number must still reach the controller
// as 12.5: a comma there would split one argument into two.
TEST_F(ControllerCommandTexts, DecimalCommaLocaleNeverLeaksIntoANumber) {
  // The same table with the same expected texts: the helpers must write a point whatever separator
  // is set.
  support::SetDecimalSeparator(",");
  for (const TextCase& c : Cases()) {
    EXPECT_EQ(c.build(), c.expected) << c.name;
  }
}

TEST_F(ControllerCommandTexts, TypedTextsGetTheirDecimalPointFixed) {
  support::SetDecimalSeparator(",");
  // Typed values arrive as text, so the comma typed as a decimal mark in "12,5" becomes "12.5".
  // The comma that separates values stays, giving "KS 12.5,3".
  EXPECT_EQ(cc::TypedSetting("KS", std::array<std::string, 2>{"12,5", "3"}), "KS 12.5,3");
  EXPECT_EQ(cc::TypedSetting("KD", std::array<std::string, 1>{"0,05"}), "KD 0.05");
}

TEST_F(ControllerCommandTexts, MalformedMnemonicsAreRefused) {
  // Query and Setting both throw for each of these: empty, one character, three characters,
  // lowercase, a leading digit, and a sign or space in second place. "KD" and "K1" in the table
  // pass.
  for (const char* bad : {"", "K", "kd", "KDX", "1K", "K-", "K "}) {
    EXPECT_THROW(cc::Query(bad), support::RuntimeError) << '"' << bad << '"';
    EXPECT_THROW(cc::Setting(bad, 1.0), support::RuntimeError) << '"' << bad << '"';
  }
}

TEST_F(ControllerCommandTexts, PlaneOfAnUnknownAxisIsAnError) {
  // Only 2, 3 and 4 name a plane; the values on either side of that range throw.
  EXPECT_THROW(cc::PlaneName(1), support::RuntimeError);
  EXPECT_THROW(cc::PlaneName(5), support::RuntimeError);
}

TEST_F(ControllerCommandTexts, VectorsShorterThanThreeAreAnError) {
  // A two-element array given to the three-component helpers; each must throw instead of writing a
  // short text, with a pattern and without one.
  const std::array<double, 2> two{1, 2};
  EXPECT_THROW(cc::BufferPoint(two), support::RuntimeError);
  EXPECT_THROW(cc::MoveWM(two, "0.0"), support::RuntimeError);
  EXPECT_THROW(cc::BufferPoint(two, "0.0"), support::RuntimeError);
}

// --- The one move builder -----------------------------------------------------

class MoveTextTest : public ::testing::Test {
 protected:
  // The same separator reset as in ControllerCommandTexts, for this fixture's tests.
  void TearDown() override { support::SetDecimalSeparator(""); }
};

TEST_F(MoveTextTest, WritesPointWithPatternAndDirectionWithSixDecimals) {
  struct Case {
    std::array<double, 3> point, direction;
    const char* format;
    const char* text;
  } const cases[] = {
      {{10, -2.5, 30}, {0, 0, 1}, "0.0000", "VM 10.0000,-2.5000,30.0000,0.000000,0.000000,1.000000"},
      {{2.5, 2, -0.125}, {0.6, -0.8, 0}, "0.0#####", "VM 2.5,2.0,-0.125,0.600000,-0.800000,0.000000"},
      {{1.23456789, 0, 100},
       {0.7071067811865476, 0, -0.7071067811865476},
       "0.000000",
       "VM 1.234568,0.000000,100.000000,0.707107,0.000000,-0.707107"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, cc::MoveVM(c.point, c.format, c.direction));
}

TEST_F(MoveTextTest, DecimalCommaLocaleStillWritesPoints) {
  support::SetDecimalSeparator(",");
  // Both the point's pattern and the direction's fixed six decimals keep a point under the comma
  // separator.
  EXPECT_EQ("VM 10.0000,-2.5000,30.0000,0.000000,0.000000,1.000000", cc::MoveVM(kPoint, "0.0000", kAxisZ));
}

// A move that cannot be written whole raises, with no text to send: never
// half a "VM " that would take the probe somewhere else.
TEST_F(MoveTextTest, NumberThatCannotBeWrittenRaisesInsteadOfAPartialText) {
  // A NaN or infinity in either the point or the direction must raise kOverflow. A format the
  // helper cannot read raises kInvalidCall.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::array<double, 3> point, direction;
    const char* format;
    long error;
  } const cases[] = {
      {{1, std::nan(""), 3}, {0, 0, 1}, "0.0000", support::kOverflow},
      {{1, 2, 3}, {0, -inf, 1}, "0.0000", support::kOverflow},
      {{inf, 2, 3}, {0, 0, 1}, "0.0#####", support::kOverflow},
      {{1, 2, 3}, {0, 0, 1}, "not a pattern", support::kInvalidCall},
  };
  for (const auto& c : cases) {
    try {
      // If MoveVM returns at all, the case fails and the built text is shown, since every case
      // expects a throw.
      const std::string text = cc::MoveVM(c.point, c.format, c.direction);
      ADD_FAILURE() << "built " << text;
    } catch (const support::RuntimeError& error) {
      // Only RuntimeError is caught, so any other exception escapes the loop and fails the test;
      // the error number must match the case's.
      EXPECT_EQ(c.error, error.Number());
    }
  }
}

}  // namespace
