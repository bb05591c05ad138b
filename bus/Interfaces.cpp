/*
 * Builds the bus interface of each automation class by joining its command object's dispatch table
 * with a fixed table of bus signatures keyed by member name, and renders the introspection XML for
 * those interfaces, the factory and the host calls. MembersOf builds a class's members on first
 * request and keeps them for the life of the process. InterfaceXml reads that cache, and AgentXml
 * reads it through InterfaceXml, so the XML shows the same members that MembersOf hands out. A
 * property that can be written gets a second, "Set"-prefixed method.
 */
#include "bus/Interfaces.h"

#include <QHash>
#include <map>
#include <memory>

#include "agent/AgentFactory.h"
#include "host/BusNames.h"

namespace bus {
namespace {

using agent::DispatchKind;

// in holds one single-character type code per input argument, and names holds one name per input
// in the same order. An empty out means the member returns nothing.
struct Signature {
  const char* in;
  const char* out;
  QStringList names;
  const char* outName;  // the name of the output, when there is one
};

// The bus form of each automation member, by name. Objects travel as object
// paths (the host's, at the caller's own bus name); Variants as variants;
// automation Booleans as Booleans; Integers as 16-bit and Longs as 32-bit
// numbers.
const QHash<QString, Signature>& Signatures() {
  // Function-local static, so the table is built once, on the first call.
  static const QHash<QString, Signature> table{
      {"Context", {"", "o", {}, "context"}},
      {"Common", {"", "o", {}, "common"}},
      {"SaveInstructions", {"v", "", {"v"}, ""}},
      {"IsActive", {"", "b", {}, "bActive"}},
      {"CommandComplete", {"i", "", {"lCmdId"}, ""}},
      {"CommandPending", {"", "b", {}, "bPending"}},
      {"InternalTerminate", {"", "", {}, ""}},
      {"Name", {"", "s", {}, "sName"}},
      {"MachineKey", {"", "s", {}, "sMachineKey"}},
      {"UserKey", {"", "s", {}, "sUserKey"}},
      {"Initialize", {"os", "n", {"obj", "sCmdLine"}, "iResult"}},
      {"Terminate", {"", "", {}, ""}},
      {"InternalLastError", {"", "i", {}, "lError"}},
      {"InternalSendCommand", {"vv", "b", {"v", "vError"}, "bCompleted"}},
      {"InternalCancelCommand", {"", "", {}, ""}},
      {"PostDisable", {"", "", {}, ""}},
      {"PostEnable", {"", "", {}, ""}},
      {"AngularFormat", {"", "s", {}, "sFormat"}},
      {"LinearFormat", {"", "s", {}, "sFormat"}},
      {"ScanDeflectionError", {"", "n", {}, "iScanDeflectionError"}},
      {"InternalPostPriority", {"v", "", {"v"}, ""}},
      {"CommandAbortCurrent", {"", "", {}, ""}},
      {"AgentComplete", {"v", "", {"vAborted"}, ""}},
      {"ShowSelf", {"", "", {}, ""}},
      {"ScanAborted", {"", "v", {}, "vAborted"}},
      {"PointCloudEvent", {"n", "", {"iPointCloudEvent"}, ""}},
  };
  return table;
}

// Creates a command object only to read its dispatch table. A name missing from Signatures gets a
// value-initialized Signature, so that member ends up with no inputs, no output and no argument
// names.
std::vector<BusMember> BuildMembers(const QString& progId) {
  std::vector<BusMember> members;
  std::unique_ptr<agent::CommandObject> obj = agent::CreateCommandObject(progId);
  const bool unknown = progId.endsWith(QLatin1String(".ScanUnknown"));
  for (const agent::DispatchMember& d : obj->DispatchTable()) {
    const QString name = QLatin1String(d.name);
    const Signature& sig = Signatures().value(name);
    // method and member start out equal; they differ only for the "Set" entries added below.
    BusMember m{name, name, d.isProperty ? DispatchKind::PropertyGet : DispatchKind::Method,
                QLatin1String(sig.in), QLatin1String(sig.out), sig.names, d.optionalCount,
                QLatin1String(sig.outName)};
    // The unknown-contour scan's send hands nothing back.
    if (unknown && name == QLatin1String("InternalSendCommand")) m.out.clear();
    members.push_back(m);
    // For example, a writable "Name" also yields "SetName", which takes one input named "value" of
    // the getter's output type ("s") and returns nothing.
    if (d.isProperty && d.hasPut) {
      members.push_back({QStringLiteral("Set") + name, name, DispatchKind::PropertyPut, QLatin1String(sig.out), {},
                         {QStringLiteral("value")}, 0, {}});
    }
  }
  return members;
}

QString Escape(const QString& s) { return s.toHtmlEscaped(); }

QString MethodXml(const QString& name, const QString& in, const QStringList& inNames, const QString& out,
                  const QString& outName, int optional) {
  // Emits one <method> element. The caller passes signatures whose input types are each a single
  // character.
  QString xml = QStringLiteral("    <method name=\"%1\">\n").arg(Escape(name));
  // One argument per complete type in the signature (every type here is a
  // single character).
  for (int k = 0; k < in.size(); ++k) {
    // A missing name falls back to "argK". For example, in "os" with no names gives arg0 and arg1.
    xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
               .arg(Escape(inNames.value(k, QStringLiteral("arg%1").arg(k))), in.mid(k, 1));
  }
  if (!out.isEmpty()) {
    xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n").arg(Escape(outName), Escape(out));
  }
  // The annotation is written only for a positive count, so methods with no optional arguments
  // carry none.
  if (optional > 0) {
    xml += QStringLiteral(
               "      <annotation name=\"org.tracera.Agent.OptionalArguments\" value=\"%1\"/>\n")
               .arg(optional);
  }
  xml += QStringLiteral("    </method>\n");
  return xml;
}

}  // namespace

// The returned reference stays valid for the life of the process. std::map nodes never move when
// later classes are added, and an unknown progId gets the static empty vector.
const std::vector<BusMember>& MembersOf(const QString& progId) {
  static std::map<QString, std::vector<BusMember>> cache;
  static const std::vector<BusMember> none;
  if (!agent::CommandObjectNames().contains(progId)) return none;
  auto it = cache.find(progId);
  // A class is built only on its first lookup; later calls reuse the cached vector.
  if (it == cache.end()) it = cache.emplace(progId, BuildMembers(progId)).first;
  return it->second;
}

QString InterfaceOf(const QString& progId) {
  // section('.', 1) keeps the text after the first dot, so "AgentTracera.ScanCircle" becomes the
  // prefix plus "ScanCircle".
  return QLatin1String(host::bus::kClassInterfacePrefix) + progId.section('.', 1);
}

QString InterfaceXml(const QString& progId) {
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(InterfaceOf(progId));
  // Methods appear in the class's slot order, including any "Set" entries.
  for (const BusMember& m : MembersOf(progId)) xml += MethodXml(m.method, m.in, m.inNames, m.out, m.outName, m.optional);
  xml += QStringLiteral("  </interface>\n");
  return xml;
}

QString FactoryXml() {
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(host::bus::kFactoryInterface);
  // The factory's four methods are fixed and do not depend on any class.
  xml += MethodXml("Create", "s", {"progId"}, "o", "object", 0);
  xml += MethodXml("Release", "o", {"object"}, "", "", 0);
  xml += MethodXml("Classes", "", {}, "as", "progIds", 0);
  xml += MethodXml("DirectAddress", "", {}, "s", "address", 0);
  xml += QStringLiteral("  </interface>\n");
  return xml;
}

QString HostCallsXml() {
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(host::bus::kHostCallsInterface);
  // Both host calls are marked NoReply, so a caller sends them without waiting for an answer.
  xml += QStringLiteral(
      "    <method name=\"CommandCompleteWithAnswers\">\n"
      "      <arg name=\"lCmdId\" type=\"i\" direction=\"in\"/>\n"
      "      <arg name=\"answers\" type=\"a{sv}\" direction=\"in\"/>\n"
      "      <annotation name=\"org.freedesktop.DBus.Method.NoReply\" value=\"true\"/>\n"
      "    </method>\n"
      "    <method name=\"CommonChanged\">\n"
      "      <arg name=\"changes\" type=\"a{sv}\" direction=\"in\"/>\n"
      "      <annotation name=\"org.freedesktop.DBus.Method.NoReply\" value=\"true\"/>\n"
      "    </method>\n");
  xml += QStringLiteral("  </interface>\n");
  return xml;
}

QString AgentXml() {
  QString xml = QStringLiteral(
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
      "<!-- The agent on the session bus (well-known name org.tracera.Agent). The\n"
      "     factory lives at /org/tracera/Agent; each command object it creates at\n"
      "     /org/tracera/Agent/ObjectN offers org.tracera.Agent.HostCalls and the\n"
      "     interface of its class. What every member and argument means, what a\n"
      "     host must answer and when: docs/session-bus.md. Generated by the agent,\n"
      "     which prints it when asked to introspect; a test keeps this file and the\n"
      "     running agent the same. -->\n"
      "<node>\n");
  xml += FactoryXml();
  xml += HostCallsXml();
  // One interface per class, in the order CommandObjectNames lists them.
  for (const QString& progId : agent::CommandObjectNames()) xml += InterfaceXml(progId);
  xml += QStringLiteral("</node>\n");
  return xml;
}

}  // namespace bus
