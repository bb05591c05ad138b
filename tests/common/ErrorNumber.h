// Shared by the test binaries: which run-time error a piece of code raised.
#pragma once

#include "support/RuntimeError.h"

namespace testing_support {

// Runs f and returns the number of the run-time error it raised, 0 if none.
template <typename F>
long ErrorNumberOf(F&& f) {
  try {
    f();
  } catch (const support::RuntimeError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace testing_support
