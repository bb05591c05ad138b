// The text and number rules every controller command and instruction field
// goes through. A wrong number form moves a real machine to the wrong place,
// so every number written into a command comes from these helpers.
// No Qt here: geometry and the command texts use these rules too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Three values indexed by the axis numbers X = 2, Y = 3, Z = 4, the way the
// scans keep points and vectors. An index outside 2..4 raises error 9.
struct AxisArray {
  std::array<double, 3> v{};
  double& operator()(int axis);
  double operator()(int axis) const;
  // The values from the lower bound (axis 2) on, for VectorText and friends.
  std::span<const double> Values() const { return v; }
};

// --- Number forms --------------------------------------------------------

// x written with a number pattern: "0." followed by n zeros rounds to n
// decimals (halves away from zero), always writes them and at least one digit
// before the point ("0." leaves the point after the integer part); "0.0#####"
// writes at least one and at most six decimals. A negative value gets a
// leading "-", unless it rounds to zero ("0.000", never "-0.000"). The
// separator is always ".". The patterns understood are one or more "0",
// optionally followed by "." and "0"s and then "#"s (at most 30 decimals);
// any other pattern raises error 5, infinity or NaN error 6.
std::string FormattedText(double x, std::string_view pattern);

// The general number text of a Double: up to 15 significant digits, no
// trailing zeros, no thousands separator, whole numbers without a point, and
// always "." as separator whatever the locale. Very small and very large
// magnitudes use the exponent form documented in TextRules.cpp ("1E-05",
// "1.5E+20"). -0 gives "0"; infinity or NaN raise error 6.
std::string GeneralText(double x);
// The longest general number text of a Double ("-1.79769313486232E+308"
// has 22 characters).
inline constexpr std::size_t kMaxGeneralText = 32;
// Writes the general number text of x at out, which has room for
// kMaxGeneralText characters, and returns the end of what it wrote. The
// same text as GeneralText, without an allocation, for texts written by
// the million (point files, "BM " batches).
char* WriteGeneralText(char* out, double x);
// The general number text of an Integer or Long.
std::string GeneralText(long long n);

// The lenient reading of an instruction field: blanks skipped (also inside
// the number), the longest leading part that forms a number read with "." as
// separator (sign, digits, exponent such as "1E-05"), 0 when none; error 6
// when it is too large for a Double.
double LeadingNumber(std::string_view field);

// The locale's conversion of a text to a Double (the user's decimal
// separator, blanks around allowed, no thousands separators); raises error 13
// on a text that is no number and error 6 on one too large for a Double.
double LocaleNumber(std::string_view text);

// "True"/"False" in any case, or a number (0 is false); otherwise error 13.
bool TextToBoolean(std::string_view text);

// The nearest whole number, halves to the even neighbour (2.5 gives 2, 3.5
// gives 4, -2.5 gives -2); infinity and NaN come back unchanged.
double RoundHalfEven(double x);

// Rounding to 16-bit and 32-bit integers, halves to the even neighbour;
// error 6 when the result does not fit.
std::int16_t ToInteger(double x);
std::int32_t ToLong(double x);

// --- Decimal separator of the user's locale ------------------------------

// The user's decimal separator, read from the environment's locale
// (LC_ALL, LC_NUMERIC, LANG) once, unless a test has set one.
std::string DecimalSeparator();
// The decimal separator of a locale name such as "de_DE.UTF-8" or "C": the
// locale's own when it is installed here, else the usual one of its language
// and territory, else ".".
std::string DecimalSeparatorOfLocale(std::string_view localeName);
// Sets the separator DecimalSeparator() answers; an empty text returns to the
// environment's. For tests.
void SetDecimalSeparator(std::string separator);

// The text with the first occurrence of the user's decimal separator
// replaced by "."; a text without it comes back unchanged.
std::string FixDecimalPoint(std::string_view text);

// --- Instruction fields and vector texts --------------------------------

// Splits text at each occurrence of delimiter (case-sensitive) into pieces,
// trimming blanks at both ends of the rest after each delimiter; returns the
// count, one more than the stored pieces when the text ends with the
// delimiter; 0 on any error (an empty delimiter among them). pieces always
// holds at least one element.
int SplitText(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces);

// text with the letters a to z made capitals and nothing else changed: the
// keywords of an instruction are compared this way, whatever the locale.
std::string UpperText(std::string text);

// The first three values from the array's lower bound, each as FormattedText
// with fmt, joined by "," (VectorText), after "X", ",Y", ",Z" (XYZText) or
// "XI", ",YI", ",ZI" (XYZIText). Fewer than three values raise error 9.
std::string VectorText(std::span<const double> v, std::string_view fmt);
std::string XYZText(std::span<const double> v, std::string_view fmt);
std::string XYZIText(std::span<const double> v, std::string_view fmt);

// --- Paths, languages, keys ---------------------------------------------

// The three-letter language code of a locale identifier ("ENU" when unknown).
std::string LanguageCode(long language);

// Directory and name, both trimmed, joined with exactly one separator.
std::string CombinePath(std::string_view directory, std::string_view name);

// True when path names an existing regular file; false for "" and on errors.
bool FileExists(std::string_view path);

// The decision of the numeric key filter of the setup dialogs' text boxes:
// whether key (a character code, 8 for backspace) may go into a box holding
// text with the selection [selStart, selStart + selLength) (indices in
// characters). sep is the locale's decimal separator.
bool AcceptNumericKey(char32_t key, std::u32string_view text, int selStart, int selLength,
                      bool allowNegative, bool allowDecimal, char32_t sep);

}  // namespace support
