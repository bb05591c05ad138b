// The number forms and field rules that every controller command goes
// through: a wrong digit here moves the machine to the wrong place.
#include "support/TextRules.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "support/RuntimeError.h"
#include "common/CaseName.h"

namespace support {
namespace {

// Expects fn to raise the run-time error with the given number.
template <typename Fn>
void ExpectError(long number, Fn fn) {
  // If fn returns, a failure is recorded but the test continues. A RuntimeError is caught and its
  // number compared. Any other exception type leaves this helper uncaught.
  try {
    fn();
    ADD_FAILURE() << "no error raised, expected " << number;
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Number(), number) << e.Description();
  }
}

// Every test leaves the decimal separator as the environment has it.
class TextRules : public ::testing::Test {
 protected:
  // An empty separator returns to the environment's own, as SeparatorWithEmptyText shows, so a
  // test that sets "," does not leak it into the next.
  void TearDown() override { SetDecimalSeparator(""); }
};

// --- FormattedText -------------------------------------------------------

struct FormatCase {
  double x;
  const char* pattern;
  const char* expected;
};

// Derives from TextRules so that every parameterised case also restores the separator.
class FormattedTextCases : public TextRules, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormattedTextCases, WritesThePattern) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormattedText(c.x, c.pattern), c.expected) << c.x << " with " << c.pattern;
}

// Worked cases: 9.9996 with three decimals gains a digit and becomes "10.000". 1e-7 at six
// decimals is "0.000000" and 5e-7 is "0.000001". With "0.0#####", 0.1 + 0.2 rounds to six decimals
// and drops the trailing optional zeros, giving "0.3". "00000" pads 42 to "00042" but keeps all
// six digits of 110000.
INSTANTIATE_TEST_SUITE_P(
    Table, FormattedTextCases,
    ::testing::Values(
        FormatCase{1, "0.000", "1.000"}, FormatCase{2.5, "0.000", "2.500"},
        FormatCase{-3, "0.000", "-3.000"}, FormatCase{0, "0.000", "0.000"},
        FormatCase{-0.0, "0.000", "0.000"}, FormatCase{0.25, "0.000", "0.250"},
        FormatCase{123.4567, "0.000", "123.457"}, FormatCase{-123.4567, "0.000", "-123.457"},
        // halves of the decimal value a user sees go away from zero
        FormatCase{2.675, "0.00", "2.68"}, FormatCase{-2.675, "0.00", "-2.68"},
        FormatCase{1.0005, "0.000", "1.001"}, FormatCase{0.125, "0.00", "0.13"},
        FormatCase{-0.125, "0.00", "-0.13"}, FormatCase{1.2345, "0.000", "1.235"},
        FormatCase{1.2344999, "0.000", "1.234"},
        // rounding up to the next power of ten
        FormatCase{9.9996, "0.000", "10.000"}, FormatCase{-9.9996, "0.000", "-10.000"},
        FormatCase{99.9999999, "0.000000", "100.000000"}, FormatCase{0.9995, "0.000", "1.000"},
        FormatCase{0.95, "0.", "1."},
        // a negative value that rounds to zero carries no sign
        FormatCase{-0.0004, "0.000", "0.000"}, FormatCase{-0.4, "0.", "0."},
        FormatCase{-0.0005, "0.000", "-0.001"},
        // "0." keeps the point after the integer part
        FormatCase{12.6, "0.", "13."}, FormatCase{12.4, "0.", "12."}, FormatCase{-12.5, "0.", "-13."},
        // at least one digit before the point
        FormatCase{0.5, "0.000000", "0.500000"}, FormatCase{-0.000001, "0.000000", "-0.000001"},
        FormatCase{1e-7, "0.000000", "0.000000"}, FormatCase{5e-7, "0.000000", "0.000001"},
        // large and tiny magnitudes are written in full
        FormatCase{1e20, "0.000", "100000000000000000000.000"},
        FormatCase{-1.5e16, "0.0", "-15000000000000000.0"}, FormatCase{1e-300, "0.000", "0.000"},
        // optional decimals
        FormatCase{1, "0.0#####", "1.0"}, FormatCase{1.25, "0.0#####", "1.25"},
        FormatCase{-0.1234567, "0.0#####", "-0.123457"}, FormatCase{0.1 + 0.2, "0.0#####", "0.3"},
        FormatCase{9.9999999, "0.0#####", "10.0"}, FormatCase{-0.0000001, "0.0#####", "0.0"},
        // whole-number patterns
        FormatCase{110000, "00000", "110000"}, FormatCase{42, "00000", "00042"},
        FormatCase{2.5, "0", "3"}),
    [](const auto& info) { return tests::CaseName(info.index, std::to_string(info.param.x) + "_" + info.param.pattern); });

// A seeded sweep of 20000 values, so every run checks the same numbers.
TEST_F(TextRules, FormattedTextRoundsTheDecimalValueHalfAwayFromZero) {
  // Values with four decimals written with three: the expected text is
  // worked out in whole numbers, so every half (…5) must go away from zero.
  std::uint64_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    // A 64-bit linear congruential step. Unsigned overflow wraps, which keeps the sequence well
    // defined and repeatable.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // seed >> 33 keeps 31 bits, so it is non-negative. Taken modulo 200000001 and shifted, it
    // gives m between -100000000 and 100000000, so x ranges over ±10000.0000 in steps of 0.0001.
    const long long m = static_cast<long long>(seed >> 33) % 200000001LL - 100000000LL;
    const double x = static_cast<double>(m) / 10000.0;
    const long long a = m < 0 ? -m : m;
    // Worked: m = 12345 (x = 1.2345) gives q = 12350 / 10 = 1235, so the text is "1.235". m = -4
    // (x = -0.0004) gives q = 0.
    const long long q = (a + 5) / 10;  // thousandths, half away from zero
    char expected[64];
    // The minus is written only when the rounded value is not zero, matching the "-0.0004" →
    // "0.000" rule.
    std::snprintf(expected, sizeof expected, "%s%lld.%03lld", (m < 0 && q != 0) ? "-" : "", q / 1000,
                  q % 1000);
    ASSERT_EQ(FormattedText(x, "0.000"), expected) << m;
  }
}

TEST_F(TextRules, FormattedTextOfTheExtremeDoubles) {
  const double big = std::numeric_limits<double>::max();
  const std::string text = FormattedText(-big, "0.0");
  EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
  // The largest double has 309 integer digits, so the text is one sign, 309 digits and ".0": 312
  // characters.
  EXPECT_EQ(text.size(), 1 + 309 + 2u);
  EXPECT_EQ(text.substr(text.size() - 4), "00.0");
  const std::string thirty(30, '0');
  // 5e-324 rounds to all zeros at 30 decimals. -5e-31 is half of the 30th decimal place and goes
  // away from zero, giving 29 zeros then a 1.
  EXPECT_EQ(FormattedText(5e-324, "0." + thirty), "0." + thirty);
  EXPECT_EQ(FormattedText(-5e-31, "0." + thirty), "-0." + std::string(29, '0') + "1");
  // 31 decimals are refused, while 30 were accepted above.
  ExpectError(kInvalidCall, [&] { FormattedText(1, "0." + thirty + "0"); });
}

TEST_F(TextRules, FormattedTextIgnoresADecimalCommaLocale) {
  SetDecimalSeparator(",");
  // Output always uses '.', even when ',' is the separator in force.
  EXPECT_EQ(FormattedText(12.5, "0.000"), "12.500");
}

TEST_F(TextRules, FormattedTextRefusesPatternsItDoesNotKnow) {
  // Refused: an empty pattern, no required integer digit, ',' grouping, a percent sign, a required
  // digit after an optional one, letters, and an exponent.
  for (const char* pattern : {"", "#.##", "0,000", "0.00%", "0.#0", "abc", ".000", "0.000E+00"}) {
    ExpectError(kInvalidCall, [&] { FormattedText(1.5, pattern); });
  }
}

TEST_F(TextRules, FormattedTextRefusesInfinityAndNaN) {
  // Infinity and NaN both raise kOverflow rather than producing text.
  ExpectError(kOverflow, [] { FormattedText(std::numeric_limits<double>::infinity(), "0.000"); });
  ExpectError(kOverflow, [] { FormattedText(std::nan(""), "0.000"); });
}

// --- GeneralText ---------------------------------------------------------

struct GeneralCase {
  double x;
  const char* expected;
};

class GeneralTextCases : public TextRules, public ::testing::WithParamInterface<GeneralCase> {};

TEST_P(GeneralTextCases, WritesTheGeneralForm) {
  const GeneralCase& c = GetParam();
  EXPECT_EQ(GeneralText(c.x), c.expected);
}

// Worked cases: 15 significant digits are kept, so 1/3 becomes "0.333333333333333". The fixed form
// covers 0.0001 up to values below 1e15. Beyond that the exponent form is used, with at least two
// exponent digits ("1E-05", "1E+15"). 9999999999999999 rounds to 15 digits and reaches "1E+16".
INSTANTIATE_TEST_SUITE_P(
    Table, GeneralTextCases,
    ::testing::Values(GeneralCase{0, "0"}, GeneralCase{-0.0, "0"}, GeneralCase{1, "1"},
                      GeneralCase{-1, "-1"}, GeneralCase{0.5, "0.5"}, GeneralCase{-2.25, "-2.25"},
                      GeneralCase{0.1, "0.1"}, GeneralCase{0.1 + 0.2, "0.3"},
                      GeneralCase{1234567.125, "1234567.125"}, GeneralCase{100, "100"},
                      GeneralCase{1.0 / 3, "0.333333333333333"},
                      GeneralCase{2.0 / 3, "0.666666666666667"},
                      GeneralCase{123456789012345.0, "123456789012345"},
                      GeneralCase{999999999999999.0, "999999999999999"},
                      // rounding to 15 digits can reach the next power of ten
                      GeneralCase{9999999999999999.0, "1E+16"},
                      GeneralCase{0.99999999999999999, "1"},
                      GeneralCase{1e15, "1E+15"}, GeneralCase{1234567890123456.0, "1.23456789012346E+15"},
                      GeneralCase{1.5e20, "1.5E+20"}, GeneralCase{-1.5e20, "-1.5E+20"},
                      GeneralCase{0.0001, "0.0001"}, GeneralCase{0.00012345, "0.00012345"},
                      GeneralCase{0.00001, "1E-05"}, GeneralCase{-0.0000125, "-1.25E-05"},
                      GeneralCase{1e-300, "1E-300"},
                      GeneralCase{std::numeric_limits<double>::max(), "1.79769313486232E+308"},
                      GeneralCase{5e-324, "4.94065645841247E-324"}),
    [](const auto& info) { return tests::CaseName(info.index, info.param.expected); });

// The general number text as it was first made: the value correctly rounded
// to 15 significant digits by the fixed-precision conversion, then laid out.
// Point files and hosts rely on this text; the faster writer must give it
// digit for digit.
std::string ReferenceGeneralText(double x) {
  // -0.0 compares equal to 0, so it is also written "0".
  if (x == 0) return "0";
  char buf[64];
  // Scientific form with 14 digits after the point gives 15 significant digits, correctly rounded.
  // For example, -123.45 gives "-1.23450000000000e+02".
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  // The sign is taken off here and put back in front of the result below.
  const bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t epos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  // The decimal exponent is read from after the 'e'; trailing zeros of the digits are dropped
  // next.
  const int e = std::atoi(std::string(s.substr(epos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  // The fixed form is used for decimal exponents -4 to 14, so 0.0001 stays fixed while 0.00001 and
  // 1e15 take the exponent form.
  if (e > -5 && e < 15) {
    if (e < 0) {
      // Worked: 0.00012345 has digits "12345" and e = -4, giving "0." + "000" + "12345".
      out += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    } else if (n <= e + 1) {
      // Worked: 100 has digits "1" and e = 2, so two zeros are appended.
      out += digits + std::string(static_cast<std::size_t>(e + 1 - n), '0');
    } else {
      // Worked: 2.25 has digits "225" and e = 0, giving "2" + "." + "25".
      out += digits.substr(0, static_cast<std::size_t>(e + 1)) + "." + digits.substr(static_cast<std::size_t>(e + 1));
    }
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    char exponent[16];
    // The exponent has at least two digits: 1e-5 gives "E-05" and 1e-300 gives "E-300".
    std::snprintf(exponent, sizeof exponent, "E%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    out += exponent;
  }
  return out;
}

struct HardValue {
  const char* name;
  double x;
};
// Lets googletest print a failing parameter by its name and its exact bits in hexfloat.
void PrintTo(const HardValue& v, std::ostream* os) { *os << v.name << " (" << std::hexfloat << v.x << ")"; }

class GeneralTextAgainstReference : public TextRules, public ::testing::WithParamInterface<HardValue> {};

// The same value is checked through GeneralText, through WriteGeneralText into a buffer of
// kMaxGeneralText characters, and with its sign flipped.
TEST_P(GeneralTextAgainstReference, SameTextAsTheReference) {
  const double x = GetParam().x;
  EXPECT_EQ(GeneralText(x), ReferenceGeneralText(x));
  char buf[kMaxGeneralText];
  EXPECT_EQ(std::string(buf, WriteGeneralText(buf, x)), ReferenceGeneralText(x));
  EXPECT_EQ(GeneralText(-x), ReferenceGeneralText(-x));
}

// Worked ties: TieDown, 1000000000000005, is exactly halfway at the 15th digit and rounds to even,
// giving "1E+15". TieUp, 1000000000000015, rounds up to "1.00000000000002E+15".
INSTANTIATE_TEST_SUITE_P(
    HardValues, GeneralTextAgainstReference,
    ::testing::Values(
        // halves and values that are exact in binary
        HardValue{"Half", 0.5}, HardValue{"TwoAndAHalf", 2.5}, HardValue{"HalfOfTheLastDigit", 0.000125},
        HardValue{"Eighth", 0.125}, HardValue{"PowerOfTwo", 1125899906842624.0},
        // ties at the 15th digit: exact 16-digit values ending in 5 round to even
        HardValue{"TieDown", 1000000000000005.0}, HardValue{"TieUp", 1000000000000015.0},
        HardValue{"TieAboveAHalf", 1125899906842624.5}, HardValue{"NearTie", 0.1234567890123455},
        // ties at the 15th digit among a coordinate's magnitudes
        HardValue{"QuarterTieDown", 12345678901234.25}, HardValue{"QuarterTieUp", 12345678901234.75},
        HardValue{"HalfTieDown", 123456789012344.5}, HardValue{"HalfTieUp", 123456789012345.5},
        HardValue{"TieCarriesToTheNextPower", 999999999999999.5},
        HardValue{"NearTieBelow", 0.12345678901234549}, HardValue{"SeventeenDigits", 22.504859632057412},
        HardValue{"SixteenNines", 9999999999999999.0}, HardValue{"AlmostOne", 0.99999999999999989},
        HardValue{"AlmostTenThousandth", 0.000099999999999999995},
        HardValue{"AlmostOneE15", 999999999999999.9}, HardValue{"OneThird", 1.0 / 3},
        HardValue{"TwoThirds", 2.0 / 3}, HardValue{"PointOnePlusPointTwo", 0.1 + 0.2},
        // the edges of the fixed form
        HardValue{"TenThousandth", 0.0001}, HardValue{"HundredThousandth", 0.00001},
        HardValue{"OneE14", 1e14}, HardValue{"OneE15", 1e15}, HardValue{"OneE23", 1e23},
        HardValue{"BelowOneE23", 9.999999999999999e22},
        // tiny and huge magnitudes
        HardValue{"SmallestSubnormal", 5e-324}, HardValue{"Subnormal", 2.5e-310},
        HardValue{"SmallestNormal", 2.2250738585072014e-308}, HardValue{"OneEMinus100", 1e-100},
        HardValue{"Largest", 1.7976931348623157e308}, HardValue{"OneE300", 1e300},
        // signed zero and plain coordinates
        HardValue{"NegativeZero", -0.0}, HardValue{"Coordinate", 22.5048596320574},
        HardValue{"CoordinateNearZero", 1.10218211923262e-10}),
    [](const ::testing::TestParamInfo<HardValue>& info) { return std::string(info.param.name); });

// Reproducible pseudo-random 64-bit patterns (xorshift).
class BitPatterns {
 public:
  // The seed must not be zero, since the shifts and xors below keep a zero state at zero forever.
  explicit BitPatterns(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    // Each step depends only on the previous state, so a seed always replays the same sequence.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

TEST_F(TextRules, GeneralTextMatchesTheReferenceOverManyMagnitudes) {
  // Random bit patterns cover every exponent; coordinates of a scan cover the
  // values a point file holds by the million.
  BitPatterns next(0x9e3779b97f4a7c15u);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = next();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    // Patterns whose exponent bits are all ones are infinity or NaN; GeneralText refuses these, so
    // they are skipped.
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(GeneralText(x), ReferenceGeneralText(x)) << std::hexfloat << x;
    // 12.5 * cos(...) + 10 stays between -2.5 and 22.5, the kind of values a coordinate column
    // holds.
    const double coordinate = 12.5 * std::cos(static_cast<double>(i) * 1e-3) + 10.0;
    ASSERT_EQ(GeneralText(coordinate), ReferenceGeneralText(coordinate)) << std::hexfloat << coordinate;
  }
}

TEST_F(TextRules, GeneralTextMatchesTheReferenceAcrossTheMagnitudesOfCoordinates) {
  // Every binary exponent from 2^-20 to 2^52 with random mantissas, and the
  // neighbours of every power of ten there: where the exponent of the text
  // changes and where rounding carries into the next power.
  BitPatterns next(0x2545f4914f6cdd1du);
  for (int exponent = -20; exponent <= 52; ++exponent) {
    for (int i = 0; i < 4000; ++i) {
      // Puts exponent + 1023 in the exponent bits and random bits in the 52-bit mantissa, so x
      // lies in [2^exponent, 2^(exponent+1)).
      const std::uint64_t bits =
          (static_cast<std::uint64_t>(exponent + 1023) << 52) | (next() & ((std::uint64_t(1) << 52) - 1));
      double x;
      std::memcpy(&x, &bits, sizeof x);
      ASSERT_EQ(GeneralText(x), ReferenceGeneralText(x)) << std::hexfloat << x;
    }
  }
  // Around each power of ten from 1e-7 to 1e16, tests 64 neighbours on each side plus the values a
  // relative 5e-16 away.
  for (int k = -7; k <= 16; ++k) {
    const double power = std::pow(10.0, k);
    double below = power;
    double above = power;
    for (int step = 0; step < 64; ++step) {
      below = std::nextafter(below, 0.0);
      // Moving toward 1e300 just means stepping upward by one representable value.
      above = std::nextafter(above, 1e300);
      for (const double x : {below, above, power * (1 - 5e-16), power * (1 + 5e-16)}) {
        ASSERT_EQ(GeneralText(x), ReferenceGeneralText(x)) << std::hexfloat << x;
      }
    }
  }
}

TEST_F(TextRules, GeneralTextKeepsThePointUnderADecimalCommaLocale) {
  SetDecimalSeparator(",");
  // The exponent form also keeps '.': 1.5e-7 gives "1.5E-07".
  EXPECT_EQ(GeneralText(0.15), "0.15");
  EXPECT_EQ(GeneralText(1.5e-7), "1.5E-07");
}

TEST_F(TextRules, GeneralTextReadsBackToTheSameValue) {
  // Values of at most 15 significant digits come back exactly, in both the
  // fixed and the exponent form, with the field reader and with strtod in
  // the "C" locale (the test main may have switched the process locale).
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");
  for (double x : {0.1, -2.5, 123.456, 1e-5, 1.5e-5, 9.87654321e-200, 1.5e20, 3.14159265358979e300,
                   -4.2e-12, 123456789012345.0, 1e15, 0.000123, 2e-320, 2.2250738585072e-308}) {
    const std::string text = GeneralText(x);
    // Both readers must give back exactly x, not just a close value.
    EXPECT_EQ(LeadingNumber(text), x) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST_F(TextRules, GeneralTextRefusesInfinityAndNaN) {
  ExpectError(kOverflow, [] { GeneralText(std::numeric_limits<double>::infinity()); });
  ExpectError(kOverflow, [] { GeneralText(-std::numeric_limits<double>::infinity()); });
  ExpectError(kOverflow, [] { GeneralText(std::nan("")); });
}

TEST_F(TextRules, GeneralTextOfWholeNumbers) {
  // The whole-number overloads are written plainly, without a point or an exponent.
  EXPECT_EQ(GeneralText(0LL), "0");
  EXPECT_EQ(GeneralText(-32768LL), "-32768");
  EXPECT_EQ(GeneralText(2147483647LL), "2147483647");
}

// --- LeadingNumber -------------------------------------------------------

struct FieldCase {
  const char* field;
  double expected;
};

class LeadingNumberCases : public TextRules, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(LeadingNumberCases, ReadsTheLongestLeadingNumber) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(LeadingNumber(c.field), c.expected) << '"' << c.field << '"';
}

// Blanks inside a number are skipped: "1 2.5" gives 12.5, "- 3" gives -3 and "1 e 2" gives 100.
// Reading stops where the number cannot go on ("3,5" gives 3, "2e+" gives 2). Underflow gives 0,
// and "0x10" gives 0 because hex is not read.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadingNumberCases,
    ::testing::Values(FieldCase{"10", 10}, FieldCase{"  -2.5  ", -2.5}, FieldCase{"+7", 7},
                      FieldCase{"", 0}, FieldCase{"   ", 0}, FieldCase{"PA", 0}, FieldCase{"-", 0},
                      FieldCase{".", 0}, FieldCase{".5", 0.5}, FieldCase{"-.5", -0.5},
                      FieldCase{"5.", 5}, FieldCase{"12abc", 12}, FieldCase{"1.2.3", 1.2},
                      FieldCase{"3,5", 3}, FieldCase{"1e3", 1000}, FieldCase{"1E-05", 1e-5},
                      FieldCase{"1.5E+20", 1.5e20}, FieldCase{"2e", 2}, FieldCase{"2e+", 2},
                      FieldCase{"2ex", 2}, FieldCase{"1 2.5", 12.5}, FieldCase{"- 3", -3},
                      FieldCase{"\t4\r\n", 4}, FieldCase{"1 e 2", 100}, FieldCase{"0.000001", 1e-6},
                      FieldCase{"1e-400", 0}, FieldCase{"0.0001e-99999999999999999999", 0},
                      FieldCase{"0e99999", 0}, FieldCase{"--1", 0}, FieldCase{"0x10", 0}),
    [](const auto& info) { return tests::CaseName(info.index, info.param.field); });

TEST_F(TextRules, LeadingNumberReadsAPointUnderADecimalCommaLocale) {
  SetDecimalSeparator(",");
  EXPECT_EQ(LeadingNumber("12.5"), 12.5);
  // ',' ends the number here, so only 12 is read.
  EXPECT_EQ(LeadingNumber("12,5"), 12);
}

TEST_F(TextRules, LeadingNumberRaisesOverflowForAHugeNumber) {
  // Unlike underflow, which reads as 0, a value beyond the double range raises kOverflow.
  ExpectError(kOverflow, [] { LeadingNumber("1e400"); });
  ExpectError(kOverflow, [] { LeadingNumber("-1e309"); });
  ExpectError(kOverflow, [] { LeadingNumber("00012e99999999999999999999"); });
}

TEST_F(TextRules, LeadingNumberReadsALongField) {
  std::string field(300, ' ');
  field += "42";
  field += std::string(300, '0');
  field += "e-300x";
  // 300 blanks, then 42 followed by 300 zeros (42e300), times e-300 gives 42. The 'x' ends the
  // number, and EXPECT_DOUBLE_EQ allows the last bits to differ after that long scaling.
  EXPECT_DOUBLE_EQ(LeadingNumber(field), 42.0);
}

// --- LocaleNumber and TextToBoolean --------------------------------------

TEST_F(TextRules, LocaleNumberUsesTheUsersSeparator) {
  SetDecimalSeparator(".");
  // Blanks around the number are trimmed.
  EXPECT_EQ(LocaleNumber(" 12.5 "), 12.5);
  EXPECT_EQ(LocaleNumber("-3"), -3);
  EXPECT_EQ(LocaleNumber("1e3"), 1000);
  SetDecimalSeparator(",");
  EXPECT_EQ(LocaleNumber("12,5"), 12.5);
  EXPECT_EQ(LocaleNumber("-0,25"), -0.25);
  EXPECT_EQ(LocaleNumber("1033"), 1033);
}

TEST_F(TextRules, LocaleNumberRaisesTypeMismatchOnATextThatIsNoNumber) {
  SetDecimalSeparator(".");
  // Unlike LeadingNumber, the whole text must be one number. Trailing letters, a second point, an
  // inner blank, a ',' under '.', or a dangling exponent all raise kTypeMismatch.
  for (const char* text : {"", "  ", "abc", "12abc", "1.2.3", "-", ".", "1 2", "1,5", "1e"}) {
    ExpectError(kTypeMismatch, [&] { LocaleNumber(text); });
  }
  SetDecimalSeparator(",");
  // Under a decimal comma a point is no separator: "12.5" must not become 125.
  for (const char* text : {"12.5", "1,2,3", "x"}) {
    // Under ',' a point neither separates decimals nor is skipped, so "12.5" is refused rather
    // than read as 125.
    ExpectError(kTypeMismatch, [&] { LocaleNumber(text); });
  }
}

TEST_F(TextRules, LocaleNumberRaisesOverflowForAHugeNumber) {
  // A value beyond the double range raises kOverflow, not kTypeMismatch.
  ExpectError(kOverflow, [] { LocaleNumber("1e999"); });
}

TEST_F(TextRules, TextToBoolean) {
  SetDecimalSeparator(",");
  // "True" and "False" are matched in any case and with outer blanks. Other text is true when it
  // reads as a non-zero number under the separator in force.
  EXPECT_TRUE(TextToBoolean("True"));
  EXPECT_TRUE(TextToBoolean(" tRUE "));
  EXPECT_FALSE(TextToBoolean("FALSE"));
  EXPECT_FALSE(TextToBoolean("0"));
  EXPECT_TRUE(TextToBoolean("-1"));
  // Under ',' this reads as 0.5, which is non-zero, so it is true.
  EXPECT_TRUE(TextToBoolean("0,5"));
  for (const char* text : {"", "yes", "truth", "T"}) {
    ExpectError(kTypeMismatch, [&] { TextToBoolean(text); });
  }
}

// --- ToInteger and ToLong ------------------------------------------------

TEST_F(TextRules, ToIntegerRoundsHalvesToEven) {
  // Worked: 0.5 → 0, 1.5 → 2, 2.5 → 2; each half goes to the even neighbour, and the negative
  // halves mirror this.
  EXPECT_EQ(ToInteger(0.5), 0);
  EXPECT_EQ(ToInteger(1.5), 2);
  EXPECT_EQ(ToInteger(2.5), 2);
  EXPECT_EQ(ToInteger(-0.5), 0);
  EXPECT_EQ(ToInteger(-1.5), -2);
  EXPECT_EQ(ToInteger(-2.5), -2);
  EXPECT_EQ(ToInteger(2.4999), 2);
  EXPECT_EQ(ToInteger(2.5001), 3);
  EXPECT_EQ(ToInteger(-7.7), -8);
}

TEST_F(TextRules, ToIntegerOverflowBoundaries) {
  EXPECT_EQ(ToInteger(32767.0), 32767);
  // The range check applies to the rounded value. 32767.5 rounds to the even 32768 and overflows
  // below, while -32768.5 rounds to -32768 and fits. -32768.51 rounds to -32769 and overflows.
  EXPECT_EQ(ToInteger(32767.49), 32767);
  EXPECT_EQ(ToInteger(32766.5), 32766);
  EXPECT_EQ(ToInteger(-32768.0), -32768);
  EXPECT_EQ(ToInteger(-32768.5), -32768);  // the even neighbour fits
  ExpectError(kOverflow, [] { ToInteger(32767.5); });
  ExpectError(kOverflow, [] { ToInteger(32768.0); });
  ExpectError(kOverflow, [] { ToInteger(-32768.51); });
  ExpectError(kOverflow, [] { ToInteger(-32769.0); });
  ExpectError(kOverflow, [] { ToInteger(1e300); });
  ExpectError(kOverflow, [] { ToInteger(std::nan("")); });
  ExpectError(kOverflow, [] { ToInteger(-std::numeric_limits<double>::infinity()); });
}

TEST_F(TextRules, ToLongOverflowBoundaries) {
  // The same rule at 32 bits: 2147483646.5 gives 2147483646, 2147483647.5 rounds to 2147483648 and
  // overflows, and -2147483648.6 rounds to -2147483649 and overflows.
  EXPECT_EQ(ToLong(2147483647.0), 2147483647);
  EXPECT_EQ(ToLong(2147483646.5), 2147483646);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int before the minus
  // applies.
  EXPECT_EQ(ToLong(-2147483648.0), -2147483647 - 1);
  EXPECT_EQ(ToLong(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(ToLong(3.5), 4);
  EXPECT_EQ(ToLong(-4.5), -4);
  ExpectError(kOverflow, [] { ToLong(2147483647.5); });
  ExpectError(kOverflow, [] { ToLong(-2147483648.6); });
  ExpectError(kOverflow, [] { ToLong(1e19); });
  ExpectError(kOverflow, [] { ToLong(std::nan("")); });
}

// --- Decimal separator ---------------------------------------------------

TEST_F(TextRules, FixDecimalPointReplacesOnlyTheFirstSeparator) {
  SetDecimalSeparator(",");
  EXPECT_EQ(DecimalSeparator(), ",");
  // Only the first ',' becomes '.', so "1,2,3" gives "1.2,3".
  EXPECT_EQ(FixDecimalPoint("12,5"), "12.5");
  EXPECT_EQ(FixDecimalPoint("125"), "125");
  EXPECT_EQ(FixDecimalPoint("1,2,3"), "1.2,3");
  EXPECT_EQ(FixDecimalPoint(""), "");
  SetDecimalSeparator(".");
  // With '.' in force there is nothing to replace, and ',' is left as it is.
  EXPECT_EQ(FixDecimalPoint("1,5"), "1,5");
}

TEST_F(TextRules, SetDecimalSeparatorWithEmptyTextReturnsToTheEnvironment) {
  // The separator the environment gives is saved before it is overridden.
  const std::string environment = DecimalSeparator();
  SetDecimalSeparator(";");
  EXPECT_EQ(DecimalSeparator(), ";");
  SetDecimalSeparator("");
  EXPECT_EQ(DecimalSeparator(), environment);
}

TEST_F(TextRules, DecimalSeparatorOfALocaleName) {
  // The empty name, C, POSIX and unknown names give '.'. de_CH and es_MX give '.' while de_DE and
  // es_ES give ',', so the territory part of the name counts, not only the language.
  const std::pair<const char*, const char*> table[] = {
      {"", "."}, {"C", "."}, {"POSIX", "."}, {"C.UTF-8", "."}, {"en_US.UTF-8", "."},
      {"en_GB", "."}, {"ja_JP.eucJP", "."}, {"zh_CN.UTF-8", "."}, {"de_DE.UTF-8", ","},
      {"de_DE@euro", ","}, {"de_AT", ","}, {"fr_FR.UTF-8", ","}, {"pt_BR.UTF-8", ","},
      {"ru_RU.KOI8-R", ","}, {"de_CH.UTF-8", "."}, {"es_MX.UTF-8", "."}, {"es_ES.UTF-8", ","},
      {"xx_YY.UTF-8", "."}, {"not a locale", "."}};
  for (const auto& [name, sep] : table) EXPECT_EQ(DecimalSeparatorOfLocale(name), sep) << name;
}

// --- SplitText -----------------------------------------------------------

struct SplitCase {
  const char* text;
  const char* delimiter;
  int count;
  std::vector<std::string> pieces;
};

class SplitTextCases : public TextRules, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTextCases, StoresPiecesAndCounts) {
  const SplitCase& c = GetParam();
  // pieces starts with five stale entries, so the test shows SplitText replaces the whole
  // contents.
  std::vector<std::string> pieces{"stale", "stale", "stale", "stale", "stale"};
  EXPECT_EQ(SplitText(c.text, c.delimiter, pieces), c.count);
  EXPECT_EQ(pieces, c.pieces);
}

// Worked: "A,B," counts 3 but stores only "A" and "B". "," counts 2 and stores one empty piece. A
// blank-only piece stores as "". Matching is case-sensitive, so "aXbxc" splits only at the
// lower-case x. An empty delimiter gives 0 and {""}.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTextCases,
    ::testing::Values(
        SplitCase{"A , B , C", ",", 3, {"A ", "B ", "C"}},
        SplitCase{"A,B,", ",", 3, {"A", "B"}},
        SplitCase{"", ",", 1, {""}},
        SplitCase{",", ",", 2, {""}},
        SplitCase{" A", ",", 1, {" A"}},
        SplitCase{"INT,PA,2,10,20,0,25,0,0", ",", 9, {"INT", "PA", "2", "10", "20", "0", "25", "0", "0"}},
        SplitCase{"A,,B", ",", 3, {"A", "", "B"}},
        SplitCase{"A,  ,B", ",", 3, {"A", "", "B"}},
        SplitCase{"A, ", ",", 2, {"A"}},
        SplitCase{"a::b:: c ", "::", 3, {"a", "b", "c"}},
        SplitCase{"aXbxc", "x", 2, {"aXb", "c"}},
        SplitCase{"A,B", "", 0, {""}}),
    [](const auto& info) { return tests::CaseName(info.index, std::string(info.param.text) + "_by_" + info.param.delimiter); });

// --- Vector texts ----------------------------------------------------------

TEST_F(TextRules, VectorTextsOfAnAxisArray) {
  // AxisArray is indexed from 2 to 4.
  AxisArray a;
  a(2) = 1;
  a(3) = 2.5;
  a(4) = -3;
  // The three values are joined by ','. XYZText prefixes them with X, Y and Z, and XYZIText with
  // XI, YI and ZI.
  EXPECT_EQ(VectorText(a.Values(), "0.000"), "1.000,2.500,-3.000");
  EXPECT_EQ(XYZText(a.Values(), "0.000"), "X1.000,Y2.500,Z-3.000");
  EXPECT_EQ(XYZIText(a.Values(), "0.0"), "XI1.0,YI2.5,ZI-3.0");
}

TEST_F(TextRules, VectorTextTakesTheFirstThreeValues) {
  const double v[] = {0.0004, -0.0004, 9.99951, 7};
  // ±0.0004 both round to "0.000" without a sign, 9.99951 rounds up to 10.000, and the fourth
  // value 7 is not used.
  EXPECT_EQ(VectorText(v, "0.000"), "0.000,0.000,10.000");
  SetDecimalSeparator(",");
  // The ',' separator does not change the written text; the optional decimals keep 0.0004 and
  // 9.99951 whole.
  EXPECT_EQ(XYZText(v, "0.0#####"), "X0.0004,Y-0.0004,Z9.99951");
}

TEST_F(TextRules, VectorTextsRaiseForTooFewValues) {
  const double v[] = {1, 2};
  ExpectError(kSubscriptOutOfRange, [&] { VectorText(v, "0.000"); });
  ExpectError(kSubscriptOutOfRange, [&] { XYZText(v, "0.000"); });
  // An empty span raises the same error as a span of two values.
  ExpectError(kSubscriptOutOfRange, [&] { XYZIText(std::span<const double>(), "0.000"); });
}

TEST_F(TextRules, AxisArrayIndexesTwoToFour) {
  AxisArray a;
  a(2) = 1;
  a(4) = 3;
  // a(2) is stored in v[0] and a(4) in v[2].
  EXPECT_EQ(a.v[0], 1);
  EXPECT_EQ(a.v[2], 3);
  const AxisArray& c = a;
  EXPECT_EQ(c(4), 3);
  // Indexes outside 2 to 4 raise kSubscriptOutOfRange, through both the non-const and the const
  // access.
  ExpectError(kSubscriptOutOfRange, [&] { a(1) = 0; });
  ExpectError(kSubscriptOutOfRange, [&] { a(5) = 0; });
  ExpectError(kSubscriptOutOfRange, [&] { (void)c(0); });
}

// --- LanguageCode, paths ---------------------------------------------------

TEST_F(TextRules, LanguageCodeTable) {
  // Codes not in the table fall back to "ENU", as do 0, negative values other than -1, and 1033;
  // -1 has a code of its own.
  const std::pair<long, const char*> table[] = {
      {1028, "CHT"}, {1030, "DAN"}, {1031, "DEU"}, {1034, "ESP"}, {1036, "FRA"}, {1040, "ITA"},
      {1041, "JPN"}, {1042, "KOR"}, {1043, "NLD"}, {1044, "NOR"}, {1046, "PTB"}, {1053, "SVE"},
      {2052, "CHS"}, {2055, "DES"}, {2057, "ENG"}, {2058, "ESM"}, {2060, "FRB"}, {2064, "ITS"},
      {2067, "NLB"}, {2068, "NON"}, {2070, "PTG"}, {3079, "DEA"}, {3081, "ENA"}, {3082, "ESN"},
      {3084, "FRC"}, {4105, "ENC"}, {4108, "FRS"}, {5129, "ENZ"}, {6153, "ENI"}, {-1, "PIG"},
      {1033, "ENU"}, {0, "ENU"}, {1029, "ENU"}, {99999, "ENU"}, {-2, "ENU"}};
  for (const auto& [language, code] : table) EXPECT_EQ(LanguageCode(language), code) << language;
}

TEST_F(TextRules, CombinePathJoinsWithOneSeparator) {
  // A '/' is added only when the folder does not already end with one.
  EXPECT_EQ(CombinePath("/opt/quantora/Bin", "Help.chm"), "/opt/quantora/Bin/Help.chm");
  EXPECT_EQ(CombinePath("/opt/quantora/Bin/", "Help.chm"), "/opt/quantora/Bin/Help.chm");
  // Blanks around both parts are trimmed, but the blank inside "a b.csv" stays.
  EXPECT_EQ(CombinePath("  /tmp  ", "  a b.csv  "), "/tmp/a b.csv");
}

TEST_F(TextRules, FileExistsOnlyForRegularFiles) {
  // Uses a folder of its own under the system temporary folder and removes it at the end.
  const auto dir = std::filesystem::temp_directory_path() / "textrules_fileexists";
  std::filesystem::create_directories(dir);
  const auto file = dir / "present.chm";
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file.string()));
  EXPECT_FALSE(FileExists((dir / "absent.chm").string()));
  // A folder is not a regular file, so it does not count, and neither does an empty name.
  EXPECT_FALSE(FileExists(dir.string()));
  EXPECT_FALSE(FileExists(""));
  // A wildcard is taken as a literal name, not matched against "present.chm".
  EXPECT_FALSE(FileExists((dir / "*.chm").string()));
  std::filesystem::remove_all(dir);
}

// --- Numeric key decision --------------------------------------------------

TEST_F(TextRules, NumericKeyAcceptsDigitsAndBackspace) {
  // The arguments are the key, the current text, the selection start, the selection length,
  // whether a minus is allowed, whether decimals are allowed, and the separator. Digits are
  // accepted even with both options off.
  for (char32_t k = U'0'; k <= U'9'; ++k) EXPECT_TRUE(AcceptNumericKey(k, U"12", 2, 0, false, false, U'.'));
  // Key 8 is backspace, which is always accepted.
  EXPECT_TRUE(AcceptNumericKey(8, U"12", 2, 0, false, false, U'.'));
  for (char32_t k : {U'a', U'+', U' ', U'e', U',', U'\r', char32_t{0}}) {
    // With both options on and '.' as the separator, letters, '+', a blank, 'e', ',', a carriage
    // return and NUL are refused.
    EXPECT_FALSE(AcceptNumericKey(k, U"12", 2, 0, true, true, U'.')) << static_cast<int>(k);
  }
}

TEST_F(TextRules, NumericKeyAcceptsMinusOnlyFirstAndOnce) {
  EXPECT_TRUE(AcceptNumericKey(U'-', U"12", 0, 0, true, true, U'.'));
  // A minus is accepted only at position 0, and not when the text already starts with one outside
  // the selection.
  EXPECT_FALSE(AcceptNumericKey(U'-', U"12", 1, 0, true, true, U'.'));
  EXPECT_FALSE(AcceptNumericKey(U'-', U"-12", 0, 0, true, true, U'.'));
  // replacing a selection that holds the minus may type it again
  EXPECT_TRUE(AcceptNumericKey(U'-', U"-12", 0, 1, true, true, U'.'));
  // Selecting the existing '-' (start 0, length 1 or 3) lets a new one replace it.
  EXPECT_TRUE(AcceptNumericKey(U'-', U"-12", 0, 3, true, true, U'.'));
  EXPECT_FALSE(AcceptNumericKey(U'-', U"", 0, 0, false, true, U'.'));
}

// Only the separator passed is accepted, and only once, unless the selection covers the existing
// one. A length of 99 from 0 covers all of "1.2", its point included.
TEST_F(TextRules, NumericKeyAcceptsOneSeparatorWhenDecimalsAreAllowed) {
  EXPECT_TRUE(AcceptNumericKey(U',', U"12", 2, 0, false, true, U','));
  EXPECT_FALSE(AcceptNumericKey(U'.', U"12", 2, 0, false, true, U','));
  EXPECT_FALSE(AcceptNumericKey(U',', U"1,2", 3, 0, false, true, U','));
  // Selection start 1 with length 1 covers the existing ',', so typing another replaces it.
  EXPECT_TRUE(AcceptNumericKey(U',', U"1,2", 1, 1, false, true, U','));
  EXPECT_FALSE(AcceptNumericKey(U',', U"12", 2, 0, false, false, U','));
  // a selection running past the text is clamped, not read beyond it
  EXPECT_TRUE(AcceptNumericKey(U'.', U"1.2", 0, 99, false, true, U'.'));
}

}  // namespace
}  // namespace support

namespace {

TEST(UpperText, CapitalsOfAToZOnly) {
  // Only a to z are changed to capitals; digits and commas stay.
  EXPECT_EQ(support::UpperText("int,pa,Und,p2"), "INT,PA,UND,P2");
  // Bytes beyond ASCII (a UTF-8 umlaut) and signs stay as they are, whatever the locale.
  EXPECT_EQ(support::UpperText("-x \xC3\xA4{z}"), "-X \xC3\xA4{Z}");
  // Empty text stays empty.
  EXPECT_EQ(support::UpperText(""), "");
}

TEST(RoundHalfEvenRule, HalvesGoToTheEvenNeighbour) {
  // 1e15 + 0.5 is exact and is a tie, so it goes to the even 1e15. 4503599627370497 is 2^52 + 1,
  // already whole, and must come back unchanged.
  const std::pair<double, double> cases[] = {
      {0.5, 0},   {1.5, 2}, {2.5, 2}, {3.5, 4},   {-0.5, 0},          {-2.5, -2},
      {-3.5, -4}, {2.4, 2}, {2.6, 3}, {-2.6, -3}, {1e15 + 0.5, 1e15}, {4503599627370497.0, 4503599627370497.0}};
  // Each case is compared exactly; x is printed on failure.
  for (const auto& [x, rounded] : cases) EXPECT_EQ(support::RoundHalfEven(x), rounded) << x;
}

}  // namespace
