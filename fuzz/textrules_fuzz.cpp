// The number text rules and instruction splitting: every routine takes any
// text (and any number a text reads as) without fault.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // The first byte picks the routine and the rest is its text.
  const std::string_view text = all.substr(1);
  // A second text after the first NUL: a pattern or a delimiter.
  const std::size_t nul = text.find('\0');
  const std::string_view first = text.substr(0, nul);
  // With no NUL, the second text is ",". For example, the bytes 0 'a' ',' 'b' pick case 0 with
  // first "a,b" and second ",".
  const std::string_view second = nul == std::string_view::npos ? std::string_view(",") : text.substr(nul + 1);
  try {
    switch (data[0] % 8) {
      case 0: {
        std::vector<std::string> pieces;
        (void)support::SplitText(first, second, pieces);
        break;
      }
      case 1: {
        const double x = support::LeadingNumber(first);
        (void)support::GeneralText(x);
        (void)support::FormattedText(x, "0.0000");
        (void)support::FixDecimalPoint(support::FormattedText(x, second));
        break;
      }
      case 2:
        (void)support::LocaleNumber(first);
        (void)support::TextToBoolean(first);
        break;
      case 3: {
        double x = 0;
        // With fewer than eight bytes x stays 0. Otherwise the raw bytes become the double, so
        // NaN, infinities and subnormals are all reached.
        if (text.size() >= sizeof x) std::memcpy(&x, text.data(), sizeof x);
        (void)support::GeneralText(x);
        (void)support::FormattedText(x, second.substr(0, 40));
        (void)support::ToInteger(x);
        break;
      }
      case 4: {
        double x = 0;
        if (text.size() >= sizeof x) std::memcpy(&x, text.data(), sizeof x);
        (void)support::ToLong(x);
        // A vector of the number, its negation and a third of it.
        const double v[3] = {x, -x, x / 3};
        (void)support::VectorText(v, "0.000");
        (void)support::XYZIText(v, second.substr(0, 40));
        break;
      }
      case 5:
        (void)support::FixDecimalPoint(first);
        // The bound keeps the cast to long defined for any text.
        if (const double id = support::LeadingNumber(first); std::fabs(id) < 1e9) {
          (void)support::LanguageCode(static_cast<long>(id));
        }
        break;
      case 6: {
        std::u32string typed;
        for (char c : first) typed.push_back(static_cast<unsigned char>(c));
        // start runs from 0 to size + 1, and its two low bits drive the two flags. Example: three
        // typed characters and second[0] = 7 give 7 % 5 = 2, so start 2 with the flags false and
        // true.
        const int start = second.empty() ? 0 : static_cast<unsigned char>(second[0]) % (typed.size() + 2);
        (void)support::AcceptNumericKey(typed.empty() ? U'1' : typed.back(), typed, start, 1, (start & 1) != 0, (start & 2) != 0, U'.');
        break;
      }
      default:
        (void)support::CombinePath(first, second);
        break;
    }
  } catch (const support::RuntimeError&) {
  }
  return 0;
}
