// `tracera run`: one command object against the virtual measuring machine,
// from Initialize to Terminate, and the report of what it measured.
#pragma once

#include "apps/cli/CommandLine.h"

namespace apps {

// Runs the command the arguments name; needs a QApplication. Returns the
// exit code (ExitCode).
int RunCommand(const Arguments& args);

}  // namespace apps
