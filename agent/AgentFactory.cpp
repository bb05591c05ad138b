/*
 * Maps automation names to constructors of the twelve command classes and builds new instances on
 * request. One static table, built on first use, feeds both the name list and the lookup by name.
 * RegisterCommandObjects hands the host's object factory one creator per name, and each creator
 * wraps a fresh object in an owning late-bound wrapper.
 */
#include "agent/AgentFactory.h"

#include <functional>
#include <utility>
#include <vector>

#include "agent/CommandObjects.h"
#include "host/LateBound.h"
#include "support/RuntimeError.h"

namespace agent {
namespace {

using Creator = std::function<std::unique_ptr<CommandObject>()>;

template <typename T>
std::pair<QString, Creator> Entry(const char* name) {
  // Each call of the creator builds a new, separately owned object; the lambda captures nothing,
  // so the type parameter alone fixes the class.
  return {QString::fromLatin1(name), [] { return std::unique_ptr<CommandObject>(new T()); }};
}

const std::vector<std::pair<QString, Creator>>& Classes() {
  // A function-local static is built once, on the first call; the order of the rows fixes the
  // order of CommandObjectNames.
  static const std::vector<std::pair<QString, Creator>> classes{
      Entry<Agent>("AgentTracera.Agent"),
      Entry<ScanCircle>("AgentTracera.ScanCircle"),
      Entry<ScanCircle3D>("AgentTracera.ScanCircle3D"),
      Entry<ScanCircPlane>("AgentTracera.ScanCircPlane"),
      Entry<ScanCone>("AgentTracera.ScanCone"),
      Entry<ScanCylinder>("AgentTracera.ScanCylinder"),
      Entry<ScanEllipse>("AgentTracera.ScanEllipse"),
      Entry<ScanLine>("AgentTracera.ScanLine"),
      Entry<ScanPlane>("AgentTracera.ScanPlane"),
      Entry<ScanSegment>("AgentTracera.ScanSegment"),
      Entry<ScanSphere>("AgentTracera.ScanSphere"),
      Entry<ScanUnknown>("AgentTracera.ScanUnknown"),
  };
  return classes;
}

}  // namespace

const QStringList& CommandObjectNames() {
  static const QStringList names = [] {
    QStringList list;
    for (const auto& entry : Classes()) list.append(entry.first);
    return list;
  }();
  return names;
}

std::unique_ptr<CommandObject> CreateCommandObject(const QString& progId) {
  for (const auto& entry : Classes()) {
    // The comparison is exact and case-sensitive, so "agenttracera.agent" falls through to the
    // error; the first matching row wins.
    if (entry.first == progId) return entry.second();
  }
  support::Raise(support::kCannotCreateObject, kAgentSource,
                 "ActiveX component can't create object: " + progId.toStdString());
}

void RegisterCommandObjects() {
  for (const QString& name : CommandObjectNames()) {
    // name is captured by value so each creator stays valid after the loop; every registered name
    // comes from the same table, so CreateCommandObject finds it.
    host::ObjectFactory::Instance().Register(name, [name]() -> host::LateBoundPtr {
      std::unique_ptr<QObject> obj = CreateCommandObject(name);
      return std::make_shared<host::QObjectLateBound>(std::move(obj));
    });
  }
}

}  // namespace agent
