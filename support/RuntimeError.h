// The program's run-time error: a number, a source and a description, raised
// where a routine cannot give a sound result and handled by the nearest
// handler up the call chain.
#pragma once

#include <stdexcept>
#include <string>

namespace support {

// Standard error numbers the program relies on.
enum ErrorNumber : long {
  kInvalidCall = 5,            // invalid procedure call or argument
  kOverflow = 6,               // a value does not fit its type
  kSubscriptOutOfRange = 9,    // an index outside an array's bounds
  kDivisionByZero = 11,        // a divisor of zero
  kTypeMismatch = 13,          // a text that is not the number or Boolean asked for
  kFileNotFound = 53,          // a file that is not there
  kObjectNotSet = 91,          // a call on an empty object reference
  kCannotCreateObject = 429,   // no object is registered under a ProgID
  kMemberNotSupported = 438,   // the object has no member of that name
  kRegistryKeyNotOpened = 5001 // a settings key could not be opened
};

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(long number, std::string source, std::string description);

  // The error number (one of ErrorNumber or a caller's own).
  long Number() const { return number_; }
  // The routine or object that raised the error.
  const std::string& Source() const { return source_; }
  // The text shown to a user.
  const std::string& Description() const { return description_; }

 private:
  long number_;
  std::string source_;
  std::string description_;
};

// The standard description of an error number ("Overflow", "Division by zero"...),
// or "Application-defined or object-defined error" for numbers without one.
std::string StandardDescription(long number);

// Raises a RuntimeError; an empty description takes the standard one.
[[noreturn]] void Raise(long number, const std::string& source, const std::string& description = {});

}  // namespace support
