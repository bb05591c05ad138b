// Readable names for the cases of parameterised tests: a failing case names
// what it tried ("7_minus2p5_0p000"), not a byte dump of its parameter.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstddef>
#include <string>
#include <string_view>

namespace tests {

// The index (which keeps names unique) and the text with '-' written
// "minus", '.' "p", '+' "plus" and every other character that is not a
// letter or digit as '_'; at most 40 characters of it.
inline std::string CaseName(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  if (!text.empty()) name += '_';
  for (const char ch : text) {
    if (name.size() > 48) break;
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) name += ch;
    else if (ch == '-') name += "minus";
    else if (ch == '.') name += 'p';
    else if (ch == '+') name += "plus";
    else name += '_';
  }
  return name;
}

// The same for a number, in its shortest text.
inline std::string CaseName(std::size_t index, double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", x);
  return CaseName(index, std::string_view(text));
}

}  // namespace tests
