/*
 * Registers each setup dialog under its design's window class name. Each factory creates a new
 * dialog with no parent whenever the registry asks for that class.
 */
#include "setup/RegisterSetupDialogs.h"

#include "agent/CommandWindow.h"
#include "setup/FormProbeDeflect.h"
#include "setup/FormTrackSpeed.h"
#include "setup/FormTrackZone.h"

namespace setup {

void RegisterSetupDialogs() {
  agent::RegisterWindowClass(QStringLiteral("FormTrackSpeed"), [] { return new FormTrackSpeed; });
  agent::RegisterWindowClass(QStringLiteral("FormTrackZone"), [] { return new FormTrackZone; });
  agent::RegisterWindowClass(QStringLiteral("FormProbeDeflect"), [] { return new FormProbeDeflect; });
}

}  // namespace setup
