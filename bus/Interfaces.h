// The interfaces of the agent on the session bus: one per automation class
// ("org.tracera.Agent.ScanCircle", ...) holding that class's members, the
// factory's, and the calls every command object takes from its host. The
// same tables drive the dispatch of incoming calls and the introspection
// XML committed in dbus/.
#pragma once

#include <QString>
#include <vector>

#include "agent/CommandObject.h"

namespace bus {

// One member of a class's interface as a D-Bus method.
struct BusMember {
  QString method;           // the D-Bus method: the member, or "Set" + member for a property put
  QString member;           // the automation member it reaches
  agent::DispatchKind kind;
  QString in;               // input signature
  QString out;              // output signature ("" for none)
  QStringList inNames;      // names of the input arguments
  int optional = 0;         // trailing input arguments that may be left out
  QString outName;          // the output's name ("" for none)
};

// The members of the class of automation name progId ("AgentTracera.ScanCircle"),
// in its slot order; empty for an unknown name.
const std::vector<BusMember>& MembersOf(const QString& progId);
// The interface of the class ("org.tracera.Agent.ScanCircle").
QString InterfaceOf(const QString& progId);
// The introspection XML of one interface, and of the whole agent (factory,
// host calls and the twelve classes) as committed in dbus/org.tracera.Agent.xml.
QString InterfaceXml(const QString& progId);
QString FactoryXml();
QString HostCallsXml();
QString AgentXml();

}  // namespace bus
