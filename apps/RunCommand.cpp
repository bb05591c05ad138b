#include "apps/RunCommand.h"

#include <cstdio>

namespace apps {

int RunCommand(const Arguments&) {
  std::fputs("tracera: the virtual machine is not part of this build yet\n", stderr);
  return kExitFailed;
}

}  // namespace apps
