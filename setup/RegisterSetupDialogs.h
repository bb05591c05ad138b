// Makes the three setup dialogs known to the window registry, so that the
// Agent command can open them by class name.
#pragma once

namespace setup {

// Registers "FormTrackSpeed", "FormTrackZone" and "FormProbeDeflect".
void RegisterSetupDialogs();

}  // namespace setup
