// The text and number rules of the command texts and instruction fields.
//
// Decisions kept here so that every caller sees the same numbers:
//
// * FormattedText rounds the decimal value a user sees, not the binary one:
//   the value is first written in its shortest form that reads back to the
//   same double (2.675 is "2.675", although its binary value lies just below),
//   and that decimal text is rounded half away from zero. So 2.675 with "0.00"
//   gives "2.68" and -2.675 gives "-2.68". A negative value that rounds to zero
//   is written without its sign ("0.000", never "-0.000"): the controller must
//   not see a signed zero. Infinity and NaN raise error 6, they are never
//   written into a command.
//
// * GeneralText writes a double with at most 15 significant digits, rounded
//   to nearest, trailing zeros dropped, always "." as separator whatever the
//   locale (a decimal comma would split a comma-separated command argument in
//   two). A value whose decimal exponent e (x = d.ddd * 10^e after rounding to
//   15 digits) lies in -5 < e < 15 is written in fixed form ("0.0001",
//   "123456789012345"); any other non-zero value in exponent form with a
//   capital E, a sign and at least two exponent digits ("1E-05", "1.5E+20",
//   "-2.5E-300", "1.79769313486232E+308"). Both forms read back with
//   LeadingNumber and with strtod in the "C" locale to the value of the
//   15-digit text. -0 is written "0". Infinity and NaN raise error 6.
//
// * LeadingNumber reads a field the way instruction fields have always been
//   read: blanks (space, tab, line feed, carriage return) are skipped wherever
//   they stand, also inside the number ("1 2.5" reads 12.5, "- 3" reads -3);
//   then an optional sign, digits with at most one ".", and an optional
//   exponent (E or e, an optional sign, at least one digit) form the longest
//   leading number. Anything after it is ignored; no number reads 0. A number
//   too large for a double raises error 6; one too small for it reads 0.
//
// * LocaleNumber accepts blanks around the number, an optional sign, digits
//   with the user's decimal separator and an optional exponent, nothing else:
//   no thousands separators and no "." under a decimal-comma locale, since
//   "12.5" read as 125 there would be a silent factor of ten.
//
// * The user's decimal separator comes from the first of LC_ALL, LC_NUMERIC
//   and LANG that is set: the installed locale's own separator, or, for a
//   locale that is not installed, the usual separator of its language and
//   territory; "." when nothing is set or the name is unknown. It is read
//   once per process.
#include "support/TextRules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <mutex>
#include <optional>
#include <system_error>

#include "support/RuntimeError.h"

namespace support {

namespace {

constexpr const char* kTextRulesSource = "TextRules";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The parts of a number pattern: minimum digits before the point, whether a
// point is written, minimum and maximum decimals.
struct Pattern {
  int minInteger = 1;
  bool point = false;
  int minDecimals = 0;
  int maxDecimals = 0;
};

// Patterns understood: one or more "0", optionally a "." followed by "0"s
// and then "#"s ("0", "00000", "0.", "0.000", "0.0#####"). Any other pattern
// raises error 5 rather than being guessed at.
Pattern ParsePattern(std::string_view fmt) {
  Pattern p;
  std::size_t i = 0;
  int zeros = 0;
  while (i < fmt.size() && fmt[i] == '0') {
    ++zeros;
    ++i;
  }
  bool ok = zeros > 0;
  p.minInteger = zeros;
  if (ok && i < fmt.size()) {
    if (fmt[i] != '.') {
      ok = false;
    } else {
      p.point = true;
      ++i;
      while (i < fmt.size() && fmt[i] == '0') {
        ++p.minDecimals;
        ++i;
      }
      p.maxDecimals = p.minDecimals;
      while (i < fmt.size() && fmt[i] == '#') {
        ++p.maxDecimals;
        ++i;
      }
      ok = i == fmt.size() && p.maxDecimals <= 30;
    }
  }
  if (!ok || p.minInteger > 30) {
    Raise(kInvalidCall, kTextRulesSource, "Unsupported number pattern \"" + std::string(fmt) + "\"");
  }
  return p;
}

// The shortest decimal digits of |x| that read back to x, and the decimal
// exponent of the first digit: |x| = d0.d1d2... * 10^exponent.
struct Decimal {
  char digits[32];
  int count = 0;
  int exponent = 0;
};

Decimal ShortestDecimal(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) d.digits[d.count++] = *p;
  }
  int e = 0;
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
  d.exponent = e;
  return d;
}

// Languages that write a decimal comma, and the territories where the same
// language writes a point. Used when the environment names a locale that is
// not installed here, so that a German user still gets "," as Qt's own
// locale data would give it, and the numbers a dialog shows in the user's
// form turn back into the same values.
constexpr std::string_view kCommaLanguages[] = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi", "fo",
    "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky", "lt", "lv", "mk", "nb",
    "nl", "nn", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tr", "uk", "uz", "vi"};
constexpr std::string_view kPointTerritories[] = {
    "de_CH", "de_LI", "it_CH", "es_MX", "es_US", "es_PR", "es_DO", "es_GT", "es_HN", "es_NI",
    "es_PA", "es_PE", "es_SV"};

std::string DetectEnvironmentSeparator() {
  const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  for (const char* var : names) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return DecimalSeparatorOfLocale(value);
  }
  return ".";
}

std::mutex separatorMutex;
std::optional<std::string> environmentSeparator;
std::string separatorOverride;

// Reads an optional sign, digits with at most one '.', and an optional
// exponent from s (blanks already removed). Returns how many characters form
// the longest leading number (0 when none).
std::size_t NumberLength(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    std::size_t frac = 0;
    while (j < s.size() && IsDigit(s[j])) {
      ++j;
      ++frac;
    }
    if (digits + frac > 0) {
      i = j;
      digits += frac;
    }
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Converts a complete number text (sign, digits, ".", exponent) to a double;
// error 6 when it is too large for one, 0 when it is too small.
double ConvertNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the place of the first significant
    // digit and the exponent.
    long long position = 0;  // decimal exponent of the first non-zero digit + 1
    bool seenPoint = false, seenDigit = false;
    long long leadingZeros = 0, integerDigits = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
      if (s[i] == '.') {
        seenPoint = true;
      } else if (!seenDigit && s[i] == '0') {
        if (seenPoint) ++leadingZeros;
      } else {
        seenDigit = true;
        if (!seenPoint) ++integerDigits;
      }
    }
    long long e = 0;
    if (i < s.size()) {
      std::string_view ex = s.substr(i + 1);
      bool eneg = !ex.empty() && ex.front() == '-';
      if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
      for (char c : ex) e = std::min<long long>(e * 10 + (c - '0'), 100000000LL);
      if (eneg) e = -e;
    }
    position = (integerDigits > 0 ? integerDigits : -leadingZeros) + e;
    if (position > 0) Raise(kOverflow, kTextRulesSource);
    value = 0;
  } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    Raise(kTypeMismatch, kTextRulesSource);
  }
  return negative ? -value : value;
}

template <typename Int>
Int RoundTo(double x, const char* what) {
  if (!std::isfinite(x) || x < -2147483649.0 || x > 2147483648.0) {
    Raise(kOverflow, kTextRulesSource, std::string("Overflow converting to ") + what);
  }
  // x lies well inside long long here.
  const auto r = static_cast<long long>(RoundHalfEven(x));
  if (r < std::numeric_limits<Int>::min() || r > std::numeric_limits<Int>::max()) {
    Raise(kOverflow, kTextRulesSource, std::string("Overflow converting to ") + what);
  }
  return static_cast<Int>(r);
}

// Appends x written with the pattern p to out.
void AppendFormatted(std::string& out, double x, const Pattern& p) {
  if (!std::isfinite(x)) Raise(kOverflow, kTextRulesSource, "A number that is not finite cannot be written");

  // Digits of |x| in its shortest form, cut after the most decimals the
  // pattern writes plus the one digit that decides the rounding.
  char intDigits[320];  // one more than the largest double has, for a carry
  int intCount = 0;
  char frac[40] = {};
  int fracCount = 0;
  const int maxDec = p.maxDecimals;
  if (x != 0) {
    const Decimal d = ShortestDecimal(x);
    const int pointPos = d.exponent + 1;  // digits before the point
    intDigits[intCount++] = '0';          // room for a carry out of the first digit
    for (int i = 0; i < pointPos; ++i) intDigits[intCount++] = i < d.count ? d.digits[i] : '0';
    for (int k = 0; k <= maxDec; ++k) {
      const int i = pointPos + k;  // index of the k-th decimal among the digits
      if (i >= d.count) break;
      frac[fracCount++] = i < 0 ? '0' : d.digits[i];
    }
  }
  // Round half away from zero: the first dropped digit decides.
  if (fracCount > maxDec) {
    const bool up = frac[maxDec] >= '5';
    fracCount = maxDec;
    if (up) {
      int i = fracCount;
      bool carry = true;
      while (carry && i > 0) {
        --i;
        if (frac[i] == '9') {
          frac[i] = '0';
        } else {
          ++frac[i];
          carry = false;
        }
      }
      i = intCount;
      while (carry && i > 0) {
        --i;
        if (intDigits[i] == '9') {
          intDigits[i] = '0';
        } else {
          ++intDigits[i];
          carry = false;
        }
      }
    }
  }
  // Optional decimals ("#") are dropped when they are zeros.
  while (fracCount > p.minDecimals && frac[fracCount - 1] == '0') --fracCount;
  while (fracCount < p.minDecimals) frac[fracCount++] = '0';

  int first = 0;  // leading zeros dropped, but as many digits as the pattern asks
  while (first < intCount && intDigits[first] == '0') ++first;
  const int significantInt = intCount - first;
  bool nonZero = significantInt > 0;
  for (int i = 0; i < fracCount && !nonZero; ++i) nonZero = frac[i] != '0';

  if (x < 0 && nonZero) out += '-';
  if (significantInt < p.minInteger) out.append(static_cast<std::size_t>(p.minInteger - significantInt), '0');
  out.append(intDigits + first, static_cast<std::size_t>(significantInt));
  if (p.point) {
    out += '.';
    out.append(frac, static_cast<std::size_t>(fracCount));
  }
}

std::string Joined(std::span<const double> v, std::string_view fmt, const char* const names[3]) {
  if (v.size() < 3) Raise(kSubscriptOutOfRange, kTextRulesSource);
  const Pattern p = ParsePattern(fmt);
  std::string out;
  out.reserve(48);
  for (std::size_t i = 0; i < 3; ++i) {
    out += names[i];
    AppendFormatted(out, v[i], p);
  }
  return out;
}

// The 15 significant digits of x rounded (trailing zeros kept; returns
// how many there are, at most 15), and the decimal exponent e of the first,
// from the shortest text S that reads back to x (at most 17 digits). A
// normal double resolves more than 15 digits, so when S has at most 15 it is
// x rounded to 15 digits. A longer S is rounded to 15 digits: that gives the
// rounding of x itself, because a rounding boundary (a 16-digit number
// ending in 5) lying between x and S would itself read back to x and be a
// shorter or closer text than S. Only when S is such a boundary, and for
// subnormal values (which hold fewer digits than they show), the
// fixed-precision conversion rounds x.
int ShortestDigits(double x, char digits[20], int& e) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* p = buf[0] == '-' ? buf + 1 : buf;
  int n = 0;
  const auto readDigits = [&](const char* from) {
    n = 0;
    for (; *from != 'e'; ++from) {
      if (*from != '.') digits[n++] = *from;
    }
    return from + 1;
  };
  p = readDigits(p);
  int carry = 0;  // 1 when rounding up carried past the first digit
  const bool boundary = n == 16 && digits[15] == '5';
  if (boundary || std::fabs(x) < std::numeric_limits<double>::min()) {
    res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    p = readDigits(buf[0] == '-' ? buf + 1 : buf);
  } else if (n > 15) {
    const bool up = digits[15] >= '5';  // a 5 with more digits after it is above the half
    n = 15;
    for (int i = 14; up && i >= 0; --i) {
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
      if (i == 0) {
        digits[0] = '1';
        carry = 1;
      }
    }
  }
  const bool negativeExponent = *p == '-';
  ++p;  // the exponent's sign
  e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  if (negativeExponent) e = -e;
  e += carry;
  return n;
}

// The 15 significant digits of x (positive, normal) correctly rounded, and
// the decimal exponent e of the first, worked out exactly in integers for
// the magnitudes a coordinate has (1E-05 up to 1E+15): x is m * 2^-s, so
// x * 10^(14 - e) is m * 10^(14 - e) / 2^s, whose quotient and remainder a
// 128-bit product holds whole. A tie rounds to the even last digit, as the
// fixed-precision conversion rounds. False for other magnitudes, which the
// caller converts as text.
bool FifteenDigitsExactly(double x, char digits[15], int& e) {
  static constexpr std::array<std::uint64_t, 20> kPowers = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
  }();
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  // 2^-18 <= x < 2^50, of which 10^-5 <= x < 10^15 is taken: the scale
  // 10^(14 - e) is at most 10^19.
  if (biased < 1023 - 18 || biased > 1023 + 49) return false;
  const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
  const int s = 1075 - biased;  // x = m / 2^s, 3 <= s <= 70
  // log10(x) lies within [(biased - 1023) * log10(2), that + log10(2)):
  // the floor of its lower end is e or one less.
  e = static_cast<int>(std::floor((biased - 1023) * 0.30102999566398120));
  if (e > 14) return false;
  if (e < -5) e = -5;  // then x may lie below 10^-5: found below
  unsigned __int128 scaled = 0;
  std::uint64_t whole = 0;
  for (;;) {
    scaled = static_cast<unsigned __int128>(m) * kPowers[14 - e];
    const unsigned __int128 q = scaled >> s;
    if (q >= kPowers[15]) {
      if (e == 14) return false;  // 10^15 or more
      ++e;
      continue;
    }
    if (q < kPowers[14]) return false;  // below 10^-5
    whole = static_cast<std::uint64_t>(q);
    break;
  }
  const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << s) - 1);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  if (whole == kPowers[15]) {  // rounding carried into the next power of ten
    whole = kPowers[14];
    ++e;
  }
  for (int i = 14; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  }
  return true;
}

}  // namespace

double& AxisArray::operator()(int axis) {
  if (axis < 2 || axis > 4) Raise(kSubscriptOutOfRange, kTextRulesSource);
  return v[static_cast<std::size_t>(axis - 2)];
}

double AxisArray::operator()(int axis) const {
  if (axis < 2 || axis > 4) Raise(kSubscriptOutOfRange, kTextRulesSource);
  return v[static_cast<std::size_t>(axis - 2)];
}

std::string FormattedText(double x, std::string_view pattern) {
  std::string out;
  AppendFormatted(out, x, ParsePattern(pattern));
  return out;
}

char* WriteGeneralText(char* out, double x) {
  if (!std::isfinite(x)) Raise(kOverflow, kTextRulesSource, "A number that is not finite cannot be written");
  if (x == 0) {  // -0 too: the controller must not see a signed zero
    *out++ = '0';
    return out;
  }
  // The 15 significant digits d(0..n-1) of x rounded, trailing zeros
  // dropped, and the decimal exponent e of the first: in integers for the
  // magnitudes of coordinates, from the shortest text for the rest.
  char digits[20];
  int n = 0;
  int e = 0;
  if (x < 0) *out++ = '-';
  if (FifteenDigitsExactly(std::fabs(x), digits, e)) {
    n = 15;
  } else {
    n = ShortestDigits(x, digits, e);
  }
  while (n > 1 && digits[n - 1] == '0') --n;

  const auto copy = [&](int from, int to) {
    for (int i = from; i < to; ++i) *out++ = digits[i];
  };
  if (e > -5 && e < 15) {
    if (e < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -e - 1; ++i) *out++ = '0';
      copy(0, n);
    } else if (n <= e + 1) {
      copy(0, n);
      for (int i = n; i < e + 1; ++i) *out++ = '0';
    } else {
      copy(0, e + 1);
      *out++ = '.';
      copy(e + 1, n);
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      copy(1, n);
    }
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    const int a = e < 0 ? -e : e;
    if (a >= 100) *out++ = static_cast<char>('0' + a / 100);
    *out++ = static_cast<char>('0' + a / 10 % 10);
    *out++ = static_cast<char>('0' + a % 10);
  }
  return out;
}

std::string GeneralText(double x) {
  char buf[kMaxGeneralText];
  return std::string(buf, WriteGeneralText(buf, x));
}

std::string GeneralText(long long n) { return std::to_string(n); }

std::string UpperText(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

double LeadingNumber(std::string_view field) {
  char buf[128];
  std::size_t len = 0;
  std::string longer;
  bool useLonger = false;
  for (char c : field) {
    if (IsBlank(c)) continue;
    if (!useLonger && len < sizeof buf) {
      buf[len++] = c;
    } else {
      if (!useLonger) {
        longer.assign(buf, len);
        useLonger = true;
      }
      longer += c;
    }
  }
  std::string_view s = useLonger ? std::string_view(longer) : std::string_view(buf, len);
  const std::size_t n = NumberLength(s);
  if (n == 0) return 0;
  return ConvertNumber(s.substr(0, n));
}

double LocaleNumber(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  if (DecimalSeparator() != "." && trimmed.find('.') != std::string_view::npos) Raise(kTypeMismatch, kTextRulesSource);
  const std::string s = FixDecimalPoint(trimmed);
  if (s.empty() || NumberLength(s) != s.size()) Raise(kTypeMismatch, kTextRulesSource);
  return ConvertNumber(s);
}

bool TextToBoolean(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  auto equalsNoCase = [t](std::string_view word) {
    return t.size() == word.size() &&
           std::equal(t.begin(), t.end(), word.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  if (equalsNoCase("true")) return true;
  if (equalsNoCase("false")) return false;
  return LocaleNumber(t) != 0;
}

double RoundHalfEven(double x) {
  const double r = std::round(x);  // halves away from zero
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return r;
}

std::int16_t ToInteger(double x) { return RoundTo<std::int16_t>(x, "Integer"); }

std::int32_t ToLong(double x) { return RoundTo<std::int32_t>(x, "Long"); }

std::string DecimalSeparatorOfLocale(std::string_view localeName) {
  const std::string name(localeName);
  if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return ".";
  try {
    const std::locale loc(name);
    return std::string(1, std::use_facet<std::numpunct<char>>(loc).decimal_point());
  } catch (const std::exception&) {
    // not installed here: judge by language and territory
  }
  const std::string_view base = localeName.substr(0, localeName.find_first_of(".@"));
  const std::string_view language = base.substr(0, base.find('_'));
  for (std::string_view t : kPointTerritories) {
    if (base == t) return ".";
  }
  for (std::string_view l : kCommaLanguages) {
    if (language == l) return ",";
  }
  return ".";
}

std::string DecimalSeparator() {
  std::lock_guard lock(separatorMutex);
  if (!separatorOverride.empty()) return separatorOverride;
  if (!environmentSeparator) environmentSeparator = DetectEnvironmentSeparator();
  return *environmentSeparator;
}

void SetDecimalSeparator(std::string separator) {
  std::lock_guard lock(separatorMutex);
  separatorOverride = std::move(separator);
}

std::string FixDecimalPoint(std::string_view text) {
  const std::string sep = DecimalSeparator();
  const std::size_t at = sep.empty() || sep == "." ? std::string_view::npos : text.find(sep);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, at)).append(".").append(text.substr(at + sep.size()));
  return out;
}

int SplitText(std::string_view text, std::string_view delimiter, std::vector<std::string>& pieces) {
  pieces.assign(1, std::string());
  // An empty delimiter would be found at every place and never consume the
  // text: treat it as the failure it is.
  if (delimiter.empty()) return 0;
  try {
    int k = 0;
    std::string_view rest = text;
    for (std::size_t p = rest.find(delimiter); p != std::string_view::npos; p = rest.find(delimiter)) {
      pieces.resize(static_cast<std::size_t>(k) + 1);
      pieces[static_cast<std::size_t>(k)] = std::string(rest.substr(0, p));
      rest = TrimSpaces(rest.substr(p + delimiter.size()));
      ++k;
    }
    if (!rest.empty()) {
      pieces.resize(static_cast<std::size_t>(k) + 1);
      pieces[static_cast<std::size_t>(k)] = std::string(rest);
    }
    return k + 1;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string VectorText(std::span<const double> v, std::string_view fmt) {
  static const char* const names[3] = {"", ",", ","};
  return Joined(v, fmt, names);
}

std::string XYZText(std::span<const double> v, std::string_view fmt) {
  static const char* const names[3] = {"X", ",Y", ",Z"};
  return Joined(v, fmt, names);
}

std::string XYZIText(std::span<const double> v, std::string_view fmt) {
  static const char* const names[3] = {"XI", ",YI", ",ZI"};
  return Joined(v, fmt, names);
}

std::string LanguageCode(long language) {
  switch (language) {
    case 1028: return "CHT";
    case 1030: return "DAN";
    case 1031: return "DEU";
    case 1034: return "ESP";
    case 1036: return "FRA";
    case 1040: return "ITA";
    case 1041: return "JPN";
    case 1042: return "KOR";
    case 1043: return "NLD";
    case 1044: return "NOR";
    case 1046: return "PTB";
    case 1053: return "SVE";
    case 2052: return "CHS";
    case 2055: return "DES";
    case 2057: return "ENG";
    case 2058: return "ESM";
    case 2060: return "FRB";
    case 2064: return "ITS";
    case 2067: return "NLB";
    case 2068: return "NON";
    case 2070: return "PTG";
    case 3079: return "DEA";
    case 3081: return "ENA";
    case 3082: return "ESN";
    case 3084: return "FRC";
    case 4105: return "ENC";
    case 4108: return "FRS";
    case 5129: return "ENZ";
    case 6153: return "ENI";
    case -1: return "PIG";
    default: return "ENU";
  }
}

std::string CombinePath(std::string_view directory, std::string_view name) {
  std::string out(TrimSpaces(directory));
  if (out.empty() || out.back() != '/') out += '/';
  out += TrimSpaces(name);
  return out;
}

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(std::filesystem::path(path), ec);
  return !ec && regular;
}

bool AcceptNumericKey(char32_t key, std::u32string_view text, int selStart, int selLength,
                      bool allowNegative, bool allowDecimal, char32_t sep) {
  const auto size = static_cast<long long>(text.size());
  const long long start = std::clamp<long long>(selStart, 0, size);
  const long long end = std::clamp<long long>(static_cast<long long>(start) + std::max(selLength, 0), start, size);
  const std::u32string_view selected =
      text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  // True when the text holds c somewhere the selection does not replace.
  auto heldOutsideSelection = [&](char32_t c) {
    return text.find(c) != std::u32string_view::npos && selected.find(c) == std::u32string_view::npos;
  };
  if (key >= U'0' && key <= U'9') return true;
  if (key == U'-') {
    return allowNegative && selStart == 0 && !heldOutsideSelection(U'-');
  }
  if (key == sep) {
    return allowDecimal && !heldOutsideSelection(sep);
  }
  return key == 8;
}

}  // namespace support
