/*
 * Serves command objects on the session bus through one virtual object registered at the factory
 * path with its sub-paths, and optionally over private Unix sockets. handleMessage and the socket
 * handler set up in Accept both turn an incoming call into a Call that carries its own reply and
 * error closures, then pass it to Dispatch. Dispatch answers introspection for anyone, routes
 * factory calls, and lets only an object's creator reach HandleObject. objects_ is keyed by path;
 * links_ and servers_ are keyed by the creator's unique bus name and are dropped when
 * NameOwnerChanged reports that name gone. Start must run first, and the idle timer runs only
 * while objects_ is empty.
 */
#include "bus/AgentService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The language's "Path not found": the host installation's folders are missing.
constexpr long kNoInstallation = 76;

// Error name for a refused direct connection; the text sent with it tells the host to keep using
// the bus.
const char* const kNotSupportedName = "org.freedesktop.DBus.Error.NotSupported";

// The host's object that a held reference stands for, as its path.
QDBusObjectPath PathOf(const host::LateBoundPtr& obj) {
  // Only the two reference types made by the bus backend carry a path. Anything else maps to the
  // root path, the same value Context and Common reply when nothing is held.
  if (auto* context = dynamic_cast<BusHostContext*>(obj.get())) return QDBusObjectPath(context->Path());
  if (auto* common = dynamic_cast<BusCommonData*>(obj.get())) return QDBusObjectPath(common->Path());
  return QDBusObjectPath(QStringLiteral("/"));
}

// A result as the member's output type.
QVariant ToOut(const QVariant& result, const QString& out) {
  // Converts by the one-character output type: "n" turns a result of 5 into a 16-bit 5, and "i"
  // into a 32-bit one. Any other type goes out as a variant built by ToBus.
  if (out == QLatin1String("b")) return host::VariantToBoolean(result, agent::kAgentSource);
  if (out == QLatin1String("n"))
    return QVariant::fromValue<short>(static_cast<short>(host::VariantToInteger(result, agent::kAgentSource)));
  if (out == QLatin1String("i"))
    return QVariant::fromValue<int>(static_cast<int>(host::VariantToLong(result, agent::kAgentSource)));
  if (out == QLatin1String("s")) return host::VariantToText(result);
  return QVariant::fromValue(ToBus(result));
}

}  // namespace

// Single shot: CheckIdle starts it each time objects_ becomes empty, and Create stops it. The
// timeout still re-checks objects_, so idle() is emitted only when no object exists at that
// moment.
AgentService::AgentService(QDBusConnection connection, int idleMs, QObject* parent)
    : QDBusVirtualObject(parent), connection_(std::move(connection)) {
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(idleMs);
  connect(&idleTimer_, &QTimer::timeout, this, [this] {
    if (objects_.empty()) emit idle();
  });
}

// Release erases the entry it is given, so the loop takes the first remaining path until objects_
// is empty.
AgentService::~AgentService() {
  // Ends every command still alive as its host's release would.
  while (!objects_.empty()) Release(objects_.begin()->first);
}

// Order matters: the subscription comes first, then the virtual object, and the well-known name
// last, so a peer can find the service by name only once its paths answer. A failure at any step
// returns at once with the bus's message and leaves the later steps undone.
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
  // SubPath makes the bus deliver to this virtual object the calls for the factory path and for
  // every path below it.
  if (!connection_.registerVirtualObject(QLatin1String(kFactoryPath), this, QDBusConnection::SubPath)) {
    error = QStringLiteral("cannot register %1: %2").arg(kFactoryPath, connection_.lastError().message());
    return false;
  }
  if (!connection_.registerService(QLatin1String(kAgentService))) {
    error = QStringLiteral("cannot take the name %1: %2").arg(kAgentService, connection_.lastError().message());
    return false;
  }
  // No object exists yet, so this starts the idle countdown: a service that receives no Create
  // ends after idleMs.
  CheckIdle();
  return true;
}

// An unknown path gives empty text, which Dispatch turns into an unknown-object error. A known
// object shows the host-calls interface followed by its class's interface.
QString AgentService::introspect(const QString& path) const {
  if (path == QLatin1String(kFactoryPath)) return FactoryXml();
  const auto it = objects_.find(path);
  if (it == objects_.end()) return {};
  return HostCallsXml() + InterfaceXml(it->second.progId);
}

// Only method calls are handled; signals and replies are left to Qt. The closures copy the
// connection and the message, so a handler may answer through them after this call returns.
// message.service() is the caller's unique bus name.
bool AgentService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  Call call;
  call.path = message.path();
  call.interface = message.interface();
  call.member = message.member();
  call.signature = message.signature();
  call.arguments = message.arguments();
  call.replyWanted = message.isReplyRequired();
  call.reply = [connection, message](const QVariantList& out) { connection.send(message.createReply(out)); };
  call.error = [connection, message](const QString& name, const QString& text) {
    connection.send(message.createErrorReply(name, text));
  };
  return Dispatch(call, message.service());
}

// Checks run in this order: introspection for any path and any sender, then the factory, then a
// known object whose creator must be the sender. A false return comes only from HandleFactory or
// HandleObject and means no member matched.
bool AgentService::Dispatch(const Call& call, const QString& sender) {
  if (call.interface == QLatin1String("org.freedesktop.DBus.Introspectable") &&
      call.member == QLatin1String("Introspect")) {
    // Anyone may read the contract; only the creator may use an object.
    const QString body = introspect(call.path);
    if (body.isEmpty()) {
      call.Error(kUnknownObjectName, QStringLiteral("no command object at %1").arg(call.path));
    } else {
      // The body is wrapped in the introspection document header and followed by the
      // Introspectable interface itself, so introspect() need list only the service's own
      // interfaces.
      call.Reply({QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
                  body +
                  QStringLiteral("  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                                 "    <method name=\"Introspect\">\n"
                                 "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
                                 "    </method>\n  </interface>\n</node>\n")});
    }
    return true;
  }
  if (call.path == QLatin1String(kFactoryPath)) return HandleFactory(call, sender);
  const auto it = objects_.find(call.path);
  if (it == objects_.end()) {
    call.Error(kUnknownObjectName, QStringLiteral("no command object at %1").arg(call.path));
    return true;
  }
  // Only the host that created the object may drive it.
  if (sender != it->second.creator) {
    call.Error(kAccessDeniedName, QStringLiteral("%1 belongs to the peer that created it").arg(call.path));
    return true;
  }
  return HandleObject(call, it->second);
}

bool AgentService::HandleFactory(const Call& call, const QString& sender) {
  const QString method = call.member;
  // An empty interface is accepted for any factory member; a foreign interface returns false, so
  // the call is left unserved.
  if (!call.interface.isEmpty() && call.interface != QLatin1String(kFactoryInterface)) return false;
  // Classes called with arguments matches nothing here and falls through to the false at the end.
  if (method == QLatin1String("Classes") && call.signature.isEmpty()) {
    call.Reply({agent::CommandObjectNames()});
    return true;
  }
  if (method == QLatin1String("Create")) {
    if (call.signature != QLatin1String("s")) {
      call.Error(kInvalidArgsName, QStringLiteral("Create takes (s), not (%1)").arg(call.signature));
      return true;
    }
    // The signature check above guarantees one string argument.
    const QString progId = call.arguments.value(0).toString();
    if (!agent::CommandObjectNames().contains(progId)) {
      // An automation name outside CommandObjectNames() gets the cannot-create runtime error, sent
      // under kRuntimeErrorName.
      const support::RuntimeError e(support::kCannotCreateObject, agent::kAgentSource,
                                    "ActiveX component can't create object: " + progId.toStdString());
      call.Error(kRuntimeErrorName, ErrorText(e));
      return true;
    }
    // nextObject_ only grows, so paths run prefix plus 1, 2, 3, and a released path is never
    // handed out again while the service runs.
    const QString path = QLatin1String(kObjectPathPrefix) + QString::number(nextObject_++);
    // All objects of one creator share the HostLink from LinkOf; each object gets answers of its
    // own.
    Entry entry{sender, LinkOf(sender), progId, agent::CreateCommandObject(progId), std::make_shared<HostAnswers>()};
    objects_.emplace(path, std::move(entry));
    // A countdown started when the last object went is cancelled by the new one.
    idleTimer_.stop();
    call.Reply({QVariant::fromValue(QDBusObjectPath(path))});
    return true;
  }
  if (method == QLatin1String("Release")) {
    if (call.signature != QLatin1String("o")) {
      call.Error(kInvalidArgsName, QStringLiteral("Release takes (o), not (%1)").arg(call.signature));
      return true;
    }
    const QString path = call.arguments.value(0).value<QDBusObjectPath>().path();
    const auto it = objects_.find(path);
    if (it == objects_.end()) {
      call.Error(kUnknownObjectName, QStringLiteral("no command object at %1").arg(path));
      return true;
    }
    if (it->second.creator != sender) {
      call.Error(kAccessDeniedName, QStringLiteral("%1 belongs to the peer that created it").arg(path));
      return true;
    }
    // The caller's reply goes out before Terminate runs, so it does not wait on the termination.
    call.Reply({});
    Release(path);
    return true;
  }
  if (method == QLatin1String("DirectAddress")) {
    if (!call.signature.isEmpty()) {
      call.Error(kInvalidArgsName,
            QStringLiteral("DirectAddress takes (), not (%1)").arg(call.signature));
      return true;
    }
    HandleDirectAddress(call, sender);
    return true;
  }
  return false;
}

// operator[] inserts an empty pointer for a new creator, which is then filled. The result is one
// link per creator, shared by its objects, switched between bus and socket by Accept and
// OnDirectClosed, and erased when the creator leaves the bus.
std::shared_ptr<HostLink> AgentService::LinkOf(const QString& creator) {
  std::shared_ptr<HostLink>& link = links_[creator];
  if (!link) link = std::make_shared<HostLink>(connection_, creator);
  return link;
}

// Checks run in this order: the sender holds an object; it already has a server, whose path is
// returned again so a repeated ask opens no new socket; a runtime folder owned by this user
// exists; the private socket folder can be made; and the bus daemon vouches for the sender's user.
// Each refusal is an error reply, and the creator stays on the bus.
void AgentService::HandleDirectAddress(const Call& call, const QString& sender) {
  // Offered to a creator alone: a peer holding no object has nothing to drive.
  bool creator = false;
  for (const auto& [path, entry] : objects_) creator = creator || entry.creator == sender;
  if (!creator) {
    call.Error(kAccessDeniedName,
          QStringLiteral("a direct connection is offered to a peer that holds a command object"));
    return;
  }
  const auto known = servers_.find(sender);
  if (known != servers_.end()) {
    call.Reply({known->second.path});
    return;
  }
  // The socket lives in a folder of the user's runtime folder that only this
  // user can open; without one the host stays on the bus.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QFileInfo runtimeInfo(runtime);
  // The folder must exist, be a directory and belong to the user this process runs as. An unset
  // variable gives an empty string and is refused.
  if (runtime.isEmpty() || !runtimeInfo.isDir() || runtimeInfo.ownerId() != ::getuid()) {
    call.Error(kNotSupportedName,
          QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR) for a direct connection: stay on the bus"));
    return;
  }
  if (!socketFolder_) {
    // The XXXXXX part is replaced with random characters. The folder is made once, reused for
    // every creator, and goes with socketFolder_.
    auto folder = std::make_unique<QTemporaryDir>(QDir(runtime).filePath(QStringLiteral("tracera-agent-XXXXXX")));
    const QFileInfo info(folder->path());
    // The permissions must be exactly read, write and search for the owner, with nothing for group
    // or others. Any other set refuses the offer, and the folder is discarded with folder.
    if (!folder->isValid() ||
        info.permissions() != (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                               QFile::WriteUser | QFile::ExeUser)) {
      call.Error(kNotSupportedName,
            QStringLiteral("no private folder for a direct connection: stay on the bus"));
      return;
    }
    socketFolder_ = std::move(folder);
  }
  // Who may connect: the creator's own user and process, as the bus daemon
  // saw them when the creator connected to it.
  QDBusConnectionInterface* daemon = connection_.interface();
  // The daemon's uid and pid for the sender are kept in the server; Accept compares each
  // connection's kernel credentials against them.
  const QDBusReply<uint> uid = daemon->serviceUid(sender);
  const QDBusReply<uint> pid = daemon->servicePid(sender);
  if (!uid.isValid() || !pid.isValid() || uid.value() != ::getuid()) {
    call.Error(kAccessDeniedName,
          QStringLiteral("a direct connection is offered to a peer of this user alone"));
    return;
  }
  // Names run host-1, host-2 and so on inside the private folder. nextSocket_ only grows, so a
  // creator that returns gets a new name.
  const QString path = socketFolder_->filePath(QStringLiteral("host-%1").arg(nextSocket_++));
  QString why;
  const int fd = Listen(path, why);
  if (fd < 0) {
    call.Error(kNotSupportedName, QStringLiteral("no direct socket: %1").arg(why));
    return;
  }
  // DirectServer cannot be copied, so the entry is made in place by operator[] and filled field by
  // field.
  DirectServer& server = servers_[sender];
  server.fd = fd;
  server.path = path;
  server.uid = uid.value();
  server.pid = static_cast<qint64>(pid.value());
  server.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  // A readable listening socket means connections are waiting; Accept takes them all.
  connect(server.notifier.get(), &QSocketNotifier::activated, this, [this, sender] { Accept(sender); });
  call.Reply({path});
}

// The notifier goes first so it cannot fire on a closed descriptor. Then each accepted socket is
// closed, and the listening socket is closed and its file removed. This runs when servers_ erases
// the creator's entry.
AgentService::DirectServer::~DirectServer() {
  notifier.reset();
  for (const auto& socket : sockets) socket->Close();
  if (fd >= 0) {
    ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
  }
}

// UnixAddress fills the address or gives the reason it cannot. The socket is non-blocking so that
// accept4 in Accept returns when no connection waits, and close-on-exec keeps it out of child
// processes. Up to 8 connections may queue.
int AgentService::Listen(const QString& path, QString& why) {
  sockaddr_un address;
  if (!UnixAddress(path, address, &why)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 8) != 0) {
    // errno is read before close, so the reason is the failing call's.
    why = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Loops until accept4 fails. EINTR retries; anything else, including the non-blocking
// nothing-waiting error, ends the round until the notifier fires again.
void AgentService::Accept(const QString& creator) {
  const auto it = servers_.find(creator);
  if (it == servers_.end()) return;
  DirectServer& server = it->second;
  for (;;) {
    const int fd = ::accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Only the creator's own process, as the bus daemon knows it, is taken;
    // anyone else is closed before a byte is read.
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED gives the user and process of the connecting end as the kernel saw them at
    // connect. Both must equal what the bus daemon reported for the creator.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != server.uid ||
        static_cast<qint64>(peer.pid) != server.pid) {
      ::close(fd);
      continue;
    }
    std::shared_ptr<FrameSocket> socket = FrameSocket::Open(fd);
    // Calls on the socket count as the creator's own.
    socket->SetCallHandler([this, creator](const Frame& frame, const FrameSocket::Answer& answer) {
      Call call;
      call.path = frame.path;
      call.interface = frame.interface;
      call.member = frame.member;
      call.signature = frame.signature;
      call.arguments = frame.arguments;
      call.replyWanted = answer.Wanted();
      call.reply = [answer](const QVariantList& out) { answer.Reply(out); };
      call.error = [answer](const QString& name, const QString& text) { answer.Error(name, text); };
      if (!Dispatch(call, creator))
        call.Error(kUnknownMethodName, QStringLiteral("no member %1 at %2").arg(frame.member, frame.path));
    });
    // Queued, so the socket is removed from the server's list only after it has finished emitting
    // closed.
    connect(socket.get(), &FrameSocket::closed, this, [this, creator] { OnDirectClosed(creator); },
            Qt::QueuedConnection);
    server.sockets.push_back(socket);
    // From now on the agent calls the creator on this socket too.
    LinkOf(creator)->SetDirect(socket);
  }
}

// Every socket no longer open is dropped, not only the one that signalled. With none left the link
// returns to the bus; otherwise the newest remaining socket carries the agent's calls.
void AgentService::OnDirectClosed(const QString& creator) {
  const auto it = servers_.find(creator);
  if (it == servers_.end()) return;
  auto& sockets = it->second.sockets;
  sockets.erase(std::remove_if(sockets.begin(), sockets.end(), [](const auto& s) { return !s->IsOpen(); }),
                sockets.end());
  // Calls go back to the bus unless another socket of the creator stands.
  const auto link = links_.find(creator);
  if (link == links_.end()) return;
  if (sockets.empty()) {
    link->second->DropDirect();
  } else {
    link->second->SetDirect(sockets.back());
  }
}

// Steps in order: the host's own calls under the host-calls or empty interface, the interface
// check, the member looked up by method name in the class's table, and the signature check. Then
// Context, Common and Initialize are handled here, while every other member goes to InvokeByName
// with its result converted by ToOut. Runtime errors become kRuntimeErrorName replies; other
// exceptions become a generic failure.
bool AgentService::HandleObject(const Call& call, Entry& entry) {
  const QString method = call.member;
  const QString interface = call.interface;
  const QString sig = call.signature;
  const QString classInterface = InterfaceOf(entry.progId);
  agent::CommandObject* obj = entry.object.get();

  if (interface.isEmpty() || interface == QLatin1String(kHostCallsInterface)) {
    if (method == QLatin1String("CommandCompleteWithAnswers") && sig == QLatin1String("ia{sv}")) {
      // The answers are the command's: they are in place before the wait ends.
      entry.answers->Complete(FromBus(call.arguments.value(1)).toMap());
      // A caller that set no-reply-expected gets nothing; otherwise the reply goes out before the
      // object handles the completion.
      if (call.replyWanted) call.Reply({});
      obj->CommandComplete(call.arguments.value(0).toInt());
      return true;
    }
    if (method == QLatin1String("CommonChanged") && sig == QLatin1String("a{sv}")) {
      entry.answers->Update(FromBus(call.arguments.value(0)).toMap());
      if (call.replyWanted) call.Reply({});
      return true;
    }
    // A host-calls member with an unknown name or signature is an error only when that interface
    // is named. With an empty interface, the call is looked up among the class's members.
    if (interface == QLatin1String(kHostCallsInterface)) {
      call.Error(kInvalidArgsName, QStringLiteral("%1 does not take (%2)").arg(method, sig));
      return true;
    }
  }
  if (!interface.isEmpty() && interface != classInterface) {
    call.Error(kUnknownMethodName, QStringLiteral("%1 has no interface %2").arg(call.path, interface));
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
    call.Error(kUnknownMethodName, QStringLiteral("%1 has no member %2").arg(classInterface, method));
    return true;
  }
  // The signature decides: the full one, or one that leaves out optional
  // trailing arguments.
  bool typed = sig == member->in;
  // Each optional argument removes one trailing character. With in "sis" and optional 1, k = 1
  // tries "si", so "sis" and "si" are accepted and "s" is refused.
  for (int k = 1; k <= member->optional && !typed; ++k) typed = sig == member->in.left(member->in.size() - k);
  if (!typed) {
    call.Error(kInvalidArgsName,
          QStringLiteral("%1 takes (%2), not (%3)").arg(method, member->in, sig));
    return true;
  }

  QVariantList args;
  // Arguments are converted from bus form before any member runs.
  for (const QVariant& a : call.arguments) args << FromBus(a);
  const QPointer<agent::CommandObject> alive(obj);
  try {
    QVariant result;
    // Context and Common are answered here from the object's held references, without calling into
    // it.
    if (member->member == QLatin1String("Context")) {
      const auto context = obj->HeldContext();
      call.Reply({QVariant::fromValue(context ? PathOf(context->Object()) : QDBusObjectPath("/"))});
      return true;
    }
    if (member->member == QLatin1String("Common")) {
      const auto common = obj->CommonData();
      call.Reply({QVariant::fromValue(common ? PathOf(common->Object()) : QDBusObjectPath("/"))});
      return true;
    }
    if (member->member == QLatin1String("Initialize")) {
      // A scan needs the temporary folder of a host installation for its
      // points: without one the command does not start at all.
      if (installationCheck_) {
        // A non-empty reason raises kNoInstallation with it, which the catch below sends as a
        // runtime error; the object is not initialized.
        const QString problem = installationCheck_();
        if (!problem.isEmpty())
          support::Raise(kNoInstallation, agent::kAgentSource, "no usable host installation: " + problem.toStdString());
      }
      // The context is the caller's own object: a host can hand the agent
      // nothing but itself.
      const QPointer<agent::CommandObject> target(obj);
      // The first argument, the caller's context path, becomes a BusHostContext on the creator's
      // link with this object's answers. Its completion callback holds a QPointer, so a completion
      // arriving after the object is deleted does nothing.
      auto context = std::make_shared<BusHostContext>(entry.link, args.value(0).toString(),
                                                      entry.answers, [target](int lCmdId) {
                                                        if (target) target->CommandComplete(lCmdId);
                                                      });
      args[0] = QVariant::fromValue<host::LateBoundPtr>(context);
    }
    result = obj->InvokeByName(member->member, member->kind, args);
    // A member with no output type gets an empty reply; otherwise the reply holds the one
    // converted result.
    if (member->out.isEmpty()) {
      call.Reply({});
    } else {
      call.Reply({ToOut(result, member->out)});
    }
  } catch (const support::RuntimeError& e) {
    call.Error(kRuntimeErrorName, ErrorText(e));
  } catch (const std::exception& e) {
    call.Error(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QString::fromLocal8Bit(e.what()));
  }
  return true;
}

// The entry is taken out of objects_ before Terminate, so calls reaching the path during
// termination find no object, and a second Release of it does nothing. Exceptions from Terminate
// are dropped.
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
  // CheckIdle restarts the countdown once the last object is gone.
  CheckIdle();
}

// Acts only when a unique name, one starting with ':', loses its owner, meaning a peer left the
// bus. Paths are collected first because Release erases from objects_. Then the creator's
// DirectServer is destroyed, closing its sockets, and its link is dropped.
void AgentService::OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
  if (!newOwner.isEmpty() || oldOwner.isEmpty() || !name.startsWith(':')) return;
  std::vector<QString> paths;
  for (const auto& [path, entry] : objects_)
    if (entry.creator == name) paths.push_back(path);
  for (const QString& path : paths) Release(path);
  // Its direct sockets and their listening socket go with it.
  servers_.erase(name);
  links_.erase(name);
}

void AgentService::CheckIdle() {
  if (objects_.empty()) idleTimer_.start();
}

}  // namespace bus
