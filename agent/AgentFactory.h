// Creates the twelve command objects by their automation names.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "agent/CommandObject.h"

namespace agent {

// The twelve automation names, "AgentTracera.Agent" to "AgentTracera.ScanUnknown".
const QStringList& CommandObjectNames();
// A new command object of progId (exact text); raises 429 for an unknown name.
std::unique_ptr<CommandObject> CreateCommandObject(const QString& progId);
// Registers the twelve names in host::ObjectFactory (each creation hands out
// an owning late-bound wrapper of a new object).
void RegisterCommandObjects();

}  // namespace agent
