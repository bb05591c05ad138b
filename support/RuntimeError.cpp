/*
 * Builds and throws the program's run-time errors. Raise fills an empty description from
 * StandardDescription, whose switch covers eight of the numbers and gives the generic text for
 * every other one.
 */
#include "support/RuntimeError.h"

namespace support {

// Bases are built first, so the description is copied into std::runtime_error, where what()
// returns it, before it is moved into description_.
RuntimeError::RuntimeError(long number, std::string source, std::string description)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

std::string StandardDescription(long number) {
  switch (number) {
    case kInvalidCall: return "Invalid procedure call or argument";
    case kOverflow: return "Overflow";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kDivisionByZero: return "Division by zero";
    case kTypeMismatch: return "Type mismatch";
    case kObjectNotSet: return "Object variable or With block variable not set";
    case kCannotCreateObject: return "ActiveX component can't create object";
    case kMemberNotSupported: return "Object doesn't support this property or method";
    default: return "Application-defined or object-defined error";
  }
}

void Raise(long number, const std::string& source, const std::string& description) {
  // So Raise(kFileNotFound, src) throws "Application-defined or object-defined error".
  throw RuntimeError(number, source, description.empty() ? StandardDescription(number) : description);
}

}  // namespace support
