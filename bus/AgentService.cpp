#include "bus/AgentService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <unistd.h>

#include "agent/AgentFactory.h"
#include "bus/Interfaces.h"
#include "host/AutomationValue.h"
#include "host/BusBackend.h"
#include "host/BusNames.h"
#include "host/BusValue.h"
#include "support/RuntimeError.h"

namespace bus {
namespace {

using namespace host::bus;

const char* const kSource = "AgentTracera";
// The language's "Path not found": the host installation's folders are missing.
constexpr long kNoInstallation = 76;

const char* const kNotSupportedName = "org.freedesktop.DBus.Error.NotSupported";

// The user and process of the peer of a direct connection, as its socket
// told them when it authenticated (asked of the D-Bus library beneath Qt,
// which offers no call of its own for this). False when they are unknown.
bool PeerCredentials(const QDBusConnection& connection, unsigned long& uid, unsigned long& pid) {
  using Get = unsigned (*)(void*, unsigned long*);
  static const auto getUser = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "dbus_connection_get_unix_user"));
  static const auto getPid = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "dbus_connection_get_unix_process_id"));
  void* raw = connection.internalPointer();
  return getUser != nullptr && getPid != nullptr && raw != nullptr && getUser(raw, &uid) != 0 && getPid(raw, &pid) != 0;
}

// The host's object that a held reference stands for, as its path.
QDBusObjectPath PathOf(const host::LateBoundPtr& obj) {
  if (auto* context = dynamic_cast<BusHostContext*>(obj.get())) return QDBusObjectPath(context->Path());
  if (auto* common = dynamic_cast<BusCommonData*>(obj.get())) return QDBusObjectPath(common->Path());
  return QDBusObjectPath(QStringLiteral("/"));
}

// A result as the member's output type.
QVariant ToOut(const QVariant& result, const QString& out) {
  if (out == QLatin1String("b")) return host::VariantToBoolean(result, kSource);
  if (out == QLatin1String("n")) return QVariant::fromValue<short>(static_cast<short>(host::VariantToInteger(result, kSource)));
  if (out == QLatin1String("i")) return QVariant::fromValue<int>(static_cast<int>(host::VariantToLong(result, kSource)));
  if (out == QLatin1String("s")) return host::VariantToText(result);
  return QVariant::fromValue(ToBus(result));
}

}  // namespace

AgentService::AgentService(QDBusConnection connection, int idleMs, QObject* parent)
    : QDBusVirtualObject(parent), connection_(std::move(connection)) {
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(idleMs);
  connect(&idleTimer_, &QTimer::timeout, this, [this] {
    if (objects_.empty()) emit idle();
  });
}

AgentService::~AgentService() {
  // Ends every command still alive as its host's release would.
  while (!objects_.empty()) Release(objects_.begin()->first);
}

bool AgentService::Start(QString& error) {
  RegisterBusCommonData();
  // Every creator's leaving is seen: one subscription for all names, made
  // once, so that nothing is subscribed while calls are being handled.
  if (!connection_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                           SLOT(OnNameOwnerChanged(QString, QString, QString)))) {
    error = connection_.lastError().message();
    return false;
  }
  if (!connection_.registerVirtualObject(QLatin1String(kFactoryPath), this, QDBusConnection::SubPath)) {
    error = QStringLiteral("cannot register %1: %2").arg(kFactoryPath, connection_.lastError().message());
    return false;
  }
  if (!connection_.registerService(QLatin1String(kAgentService))) {
    error = QStringLiteral("cannot take the name %1: %2").arg(kAgentService, connection_.lastError().message());
    return false;
  }
  CheckIdle();
  return true;
}

QString AgentService::introspect(const QString& path) const {
  if (path == QLatin1String(kFactoryPath)) return FactoryXml();
  const auto it = objects_.find(path);
  if (it == objects_.end()) return {};
  return HostCallsXml() + InterfaceXml(it->second.progId);
}

void AgentService::Reply(const QDBusConnection& connection, const QDBusMessage& message, const QVariantList& out) {
  QDBusMessage reply = message.createReply(out);
  connection.send(reply);
}

void AgentService::Error(const QDBusConnection& connection, const QDBusMessage& message, const QString& name,
                         const QString& text) {
  connection.send(message.createErrorReply(name, text));
}

bool AgentService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  // On the bus the caller is the message's sender; on a direct connection
  // the creator whose own process opened it, and nobody else gets that far.
  QString sender = message.service();
  if (connection.name() != connection_.name()) {
    sender = PeerCreator(connection);
    if (sender.isEmpty()) {
      Error(connection, message, kAccessDeniedName,
            QStringLiteral("a direct connection is only for the process that created the objects"));
      DropPeer(connection.name());
      return true;
    }
  }
  if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable") &&
      message.member() == QLatin1String("Introspect")) {
    // Anyone may read the contract; only the creator may use an object.
    const QString body = introspect(message.path());
    if (body.isEmpty()) {
      Error(connection, message, kUnknownObjectName, QStringLiteral("no command object at %1").arg(message.path()));
    } else {
      Reply(connection, message, {QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                     " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
                      body +
                      QStringLiteral("  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                                     "    <method name=\"Introspect\">\n"
                                     "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                                     "    </method>\n  </interface>\n</node>\n")});
    }
    return true;
  }
  if (message.path() == QLatin1String(kFactoryPath)) return HandleFactory(message, connection, sender);
  const auto it = objects_.find(message.path());
  if (it == objects_.end()) {
    Error(connection, message, kUnknownObjectName, QStringLiteral("no command object at %1").arg(message.path()));
    return true;
  }
  // Only the host that created the object may drive it.
  if (sender != it->second.creator) {
    Error(connection, message, kAccessDeniedName,
          QStringLiteral("%1 belongs to the peer that created it").arg(message.path()));
    return true;
  }
  return HandleObject(message, connection, it->second);
}

bool AgentService::HandleFactory(const QDBusMessage& message, const QDBusConnection& connection,
                                 const QString& sender) {
  const QString method = message.member();
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kFactoryInterface)) return false;
  if (method == QLatin1String("Classes") && message.signature().isEmpty()) {
    Reply(connection, message, {agent::CommandObjectNames()});
    return true;
  }
  if (method == QLatin1String("Create")) {
    if (message.signature() != QLatin1String("s")) {
      Error(connection, message, kInvalidArgsName, QStringLiteral("Create takes (s), not (%1)").arg(message.signature()));
      return true;
    }
    const QString progId = message.arguments().value(0).toString();
    if (!agent::CommandObjectNames().contains(progId)) {
      const support::RuntimeError e(support::kCannotCreateObject, kSource,
                                    "ActiveX component can't create object: " + progId.toStdString());
      Error(connection, message, kRuntimeErrorName, ErrorText(e));
      return true;
    }
    const QString path = QLatin1String(kObjectPathPrefix) + QString::number(nextObject_++);
    Entry entry{sender, LinkOf(sender), progId, agent::CreateCommandObject(progId), std::make_shared<HostAnswers>()};
    objects_.emplace(path, std::move(entry));
    idleTimer_.stop();
    Reply(connection, message, {QVariant::fromValue(QDBusObjectPath(path))});
    return true;
  }
  if (method == QLatin1String("Release")) {
    if (message.signature() != QLatin1String("o")) {
      Error(connection, message, kInvalidArgsName, QStringLiteral("Release takes (o), not (%1)").arg(message.signature()));
      return true;
    }
    const QString path = message.arguments().value(0).value<QDBusObjectPath>().path();
    const auto it = objects_.find(path);
    if (it == objects_.end()) {
      Error(connection, message, kUnknownObjectName, QStringLiteral("no command object at %1").arg(path));
      return true;
    }
    if (it->second.creator != sender) {
      Error(connection, message, kAccessDeniedName, QStringLiteral("%1 belongs to the peer that created it").arg(path));
      return true;
    }
    Reply(connection, message, {});
    Release(path);
    return true;
  }
  if (method == QLatin1String("DirectAddress")) {
    if (!message.signature().isEmpty()) {
      Error(connection, message, kInvalidArgsName,
            QStringLiteral("DirectAddress takes (), not (%1)").arg(message.signature()));
      return true;
    }
    HandleDirectAddress(message, connection, sender);
    return true;
  }
  return false;
}

std::shared_ptr<HostLink> AgentService::LinkOf(const QString& creator) {
  std::shared_ptr<HostLink>& link = links_[creator];
  if (!link) link = std::make_shared<HostLink>(connection_, creator);
  return link;
}

void AgentService::HandleDirectAddress(const QDBusMessage& message, const QDBusConnection& connection,
                                       const QString& sender) {
  // Offered to a creator alone: a peer holding no object has nothing to drive.
  bool creator = false;
  for (const auto& [path, entry] : objects_) creator = creator || entry.creator == sender;
  if (!creator) {
    Error(connection, message, kAccessDeniedName,
          QStringLiteral("a direct connection is offered to a peer that holds a command object"));
    return;
  }
  const auto known = servers_.find(sender);
  if (known != servers_.end()) {
    Reply(connection, message, {known->second.server->address()});
    return;
  }
  // The socket lives in a folder of the user's runtime folder that only this
  // user can open; without one the host stays on the bus.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QFileInfo runtimeInfo(runtime);
  if (runtime.isEmpty() || !runtimeInfo.isDir() || runtimeInfo.ownerId() != ::getuid()) {
    Error(connection, message, kNotSupportedName,
          QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR) for a direct connection: stay on the bus"));
    return;
  }
  if (!socketFolder_) {
    auto folder = std::make_unique<QTemporaryDir>(QDir(runtime).filePath(QStringLiteral("tracera-agent-XXXXXX")));
    const QFileInfo info(folder->path());
    if (!folder->isValid() ||
        info.permissions() != (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                               QFile::WriteUser | QFile::ExeUser)) {
      Error(connection, message, kNotSupportedName,
            QStringLiteral("no private folder for a direct connection: stay on the bus"));
      return;
    }
    socketFolder_ = std::move(folder);
  }
  // Who may connect: the creator's own user and process, as the bus daemon
  // saw them when the creator connected to it.
  QDBusConnectionInterface* daemon = connection_.interface();
  const QDBusReply<uint> uid = daemon->serviceUid(sender);
  const QDBusReply<uint> pid = daemon->servicePid(sender);
  if (!uid.isValid() || !pid.isValid() || uid.value() != ::getuid()) {
    Error(connection, message, kAccessDeniedName,
          QStringLiteral("a direct connection is offered to a peer of this user alone"));
    return;
  }
  const QString socket = socketFolder_->filePath(QStringLiteral("host-%1").arg(nextSocket_++));
  auto server = std::make_unique<QDBusServer>(QStringLiteral("unix:path=") + socket);
  if (!server->isConnected()) {
    Error(connection, message, kNotSupportedName,
          QStringLiteral("no direct connection: %1").arg(server->lastError().message()));
    return;
  }
  connect(server.get(), &QDBusServer::newConnection, this,
          [this, sender](const QDBusConnection& c) { OnDirectConnection(sender, c); });
  const QString address = server->address();
  servers_[sender] = DirectServer{std::move(server), uid.value(), static_cast<qint64>(pid.value())};
  Reply(connection, message, {address});
}

void AgentService::OnDirectConnection(const QString& creator, const QDBusConnection& connection) {
  // Its peer is checked at its first call, once it has authenticated.
  peers_.insert_or_assign(connection.name(), Peer{creator, connection, false});
  QDBusConnection(connection).registerVirtualObject(QLatin1String(kFactoryPath), this, QDBusConnection::SubPath);
}

QString AgentService::PeerCreator(const QDBusConnection& connection) {
  const auto it = peers_.find(connection.name());
  if (it == peers_.end()) return {};
  Peer& peer = it->second;
  if (peer.verified) return peer.creator;
  const auto server = servers_.find(peer.creator);
  unsigned long uid = 0, pid = 0;
  if (server == servers_.end() || !PeerCredentials(connection, uid, pid) || uid != server->second.uid ||
      static_cast<qint64>(pid) != server->second.pid)
    return {};
  peer.verified = true;
  // From now on the agent calls the creator on this connection too.
  LinkOf(peer.creator)->SetDirect(peer.connection);
  return peer.creator;
}

void AgentService::DropPeer(const QString& name) {
  const auto it = peers_.find(name);
  if (it == peers_.end()) return;
  const QString creator = it->second.creator;
  const bool verified = it->second.verified;
  peers_.erase(it);
  QDBusConnection::disconnectFromPeer(name);
  if (verified) {
    // Calls go back to the bus unless another connection of the creator stands.
    const auto link = links_.find(creator);
    if (link != links_.end()) {
      link->second->DropDirect();
      for (const auto& [other, peer] : peers_)
        if (peer.creator == creator && peer.verified) link->second->SetDirect(peer.connection);
    }
  }
}

bool AgentService::HandleObject(const QDBusMessage& message, const QDBusConnection& connection, Entry& entry) {
  const QString method = message.member();
  const QString interface = message.interface();
  const QString sig = message.signature();
  const QString classInterface = InterfaceOf(entry.progId);
  agent::CommandObject* obj = entry.object.get();

  if (interface.isEmpty() || interface == QLatin1String(kHostCallsInterface)) {
    if (method == QLatin1String("CommandCompleteWithAnswers") && sig == QLatin1String("ia{sv}")) {
      // The answers are the command's: they are in place before the wait ends.
      entry.answers->Complete(FromBus(message.arguments().value(1)).toMap());
      if (message.isReplyRequired()) Reply(connection, message, {});
      obj->CommandComplete(message.arguments().value(0).toInt());
      return true;
    }
    if (method == QLatin1String("CommonChanged") && sig == QLatin1String("a{sv}")) {
      entry.answers->Update(FromBus(message.arguments().value(0)).toMap());
      if (message.isReplyRequired()) Reply(connection, message, {});
      return true;
    }
    if (interface == QLatin1String(kHostCallsInterface)) {
      Error(connection, message, kInvalidArgsName, QStringLiteral("%1 does not take (%2)").arg(method, sig));
      return true;
    }
  }
  if (!interface.isEmpty() && interface != classInterface) {
    Error(connection, message, kUnknownMethodName, QStringLiteral("%1 has no interface %2").arg(message.path(), interface));
    return true;
  }
  const BusMember* member = nullptr;
  for (const BusMember& m : MembersOf(entry.progId)) {
    if (m.method == method) {
      member = &m;
      break;
    }
  }
  if (member == nullptr) {
    Error(connection, message, kUnknownMethodName, QStringLiteral("%1 has no member %2").arg(classInterface, method));
    return true;
  }
  // The signature decides: the full one, or one that leaves out optional
  // trailing arguments.
  bool typed = sig == member->in;
  for (int k = 1; k <= member->optional && !typed; ++k) typed = sig == member->in.left(member->in.size() - k);
  if (!typed) {
    Error(connection, message, kInvalidArgsName,
          QStringLiteral("%1 takes (%2), not (%3)").arg(method, member->in, sig));
    return true;
  }

  QVariantList args;
  for (const QVariant& a : message.arguments()) args << FromBus(a);
  const QPointer<agent::CommandObject> alive(obj);
  try {
    QVariant result;
    if (member->member == QLatin1String("Context")) {
      const auto context = obj->HeldContext();
      Reply(connection, message, {QVariant::fromValue(context ? PathOf(context->Object()) : QDBusObjectPath("/"))});
      return true;
    }
    if (member->member == QLatin1String("Common")) {
      const auto common = obj->CommonData();
      Reply(connection, message, {QVariant::fromValue(common ? PathOf(common->Object()) : QDBusObjectPath("/"))});
      return true;
    }
    if (member->member == QLatin1String("Initialize")) {
      // A scan needs the temporary folder of a host installation for its
      // points: without one the command does not start at all.
      if (installationCheck_) {
        const QString problem = installationCheck_();
        if (!problem.isEmpty())
          support::Raise(kNoInstallation, kSource, "no usable host installation: " + problem.toStdString());
      }
      // The context is the caller's own object: a host can hand the agent
      // nothing but itself.
      const QPointer<agent::CommandObject> target(obj);
      auto context = std::make_shared<BusHostContext>(entry.link, args.value(0).toString(),
                                                      entry.answers, [target](int lCmdId) {
                                                        if (target) target->CommandComplete(lCmdId);
                                                      });
      args[0] = QVariant::fromValue<host::LateBoundPtr>(context);
    }
    result = obj->InvokeByName(member->member, member->kind, args);
    if (member->out.isEmpty()) {
      Reply(connection, message, {});
    } else {
      Reply(connection, message, {ToOut(result, member->out)});
    }
  } catch (const support::RuntimeError& e) {
    Error(connection, message, kRuntimeErrorName, ErrorText(e));
  } catch (const std::exception& e) {
    Error(connection, message, QStringLiteral("org.freedesktop.DBus.Error.Failed"), QString::fromLocal8Bit(e.what()));
  }
  return true;
}

void AgentService::Release(const QString& path) {
  const auto it = objects_.find(path);
  if (it == objects_.end()) return;
  std::unique_ptr<agent::CommandObject> obj = std::move(it->second.object);
  objects_.erase(it);
  try {
    obj->Terminate();
  } catch (...) {
  }
  // A send may still wait below this call: the object goes once control is
  // back in the service's own loop, and the wait ends on the terminate.
  obj.release()->deleteLater();
  CheckIdle();
}

void AgentService::OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
  if (!newOwner.isEmpty() || oldOwner.isEmpty() || !name.startsWith(':')) return;
  std::vector<QString> paths;
  for (const auto& [path, entry] : objects_)
    if (entry.creator == name) paths.push_back(path);
  for (const QString& path : paths) Release(path);
  // Its direct connections and their server go with it.
  std::vector<QString> peers;
  for (const auto& [peerName, peer] : peers_)
    if (peer.creator == name) peers.push_back(peerName);
  for (const QString& peerName : peers) DropPeer(peerName);
  servers_.erase(name);
  links_.erase(name);
}

void AgentService::CheckIdle() {
  if (objects_.empty()) idleTimer_.start();
}

}  // namespace bus
