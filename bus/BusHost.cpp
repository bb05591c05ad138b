/*
 * Exports a SimHost's context and common data to an agent and drives an agent's command object,
 * over the session bus or a direct frame socket. ContextAdaptor and CommonDataAdaptor expose their
 * public slots as bus members, and InvokeOnSocket runs the same slots for socket frames, setting
 * socketCall_ so that Refused, Fail and Defer answer on the road the call came by. BusHost
 * registers both objects and, through Attach, gives the host a RemoteCommandObject that sends
 * completions to the agent. AgentClient calls the agent's factory and objects, trying the socket
 * before the bus. AgentProcess starts a private agent and connects these pieces in the order they
 * need.
 */
#include "bus/BusHost.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QMetaMethod>
#include <QTimer>
#include <QtEndian>

#include "host/BusNames.h"
#include "host/BusValue.h"
#include "support/RuntimeError.h"

namespace bus {

using namespace host::bus;

// A snapshot of the machine's common state and configuration at the moment of the call, sent with
// every completion and returned by Answers. The three plane values come from config.plane[0..2].
QVariantMap AnswersOf(sim::SimHost& host) {
  const sim::CommonState& c = host.Machine().Common();
  const sim::SimConfig& config = host.Machine().Config();
  return {{"s0", c.s0},
          {"s1", config.plane[0]},
          {"s2", config.plane[1]},
          {"s3", config.plane[2]},
          {"s4", c.s4},
          {"s5", c.s5},
          {"s6", c.s6},
          {"s7", c.s7},
          {"s8", c.s8},
          {"s10", c.s10},
          {"ScanDeflectStatus", c.scanDeflectStatus},
          {"TrapScanDeflectStatus", c.trapScanDeflectStatus},
          {"Inches", config.inches},
          {"MpOnline", config.online},
          {"S6A1", config.decimalsLength},
          {"S6A2", config.decimalsAngle},
          {"LastErrorStatus", host.LastErrorStatus()}};
}

// --- Both roads ---------------------------------------------------------------

bool HostObject::Refused() {
  // reached counts every call, refused ones included. Socket calls, local calls not from the bus,
  // and any bus call made while no agent has been allowed all pass. Otherwise only the allowed
  // name's calls pass, and the rest get an access-denied reply.
  ++reached;
  if (OnSocket() || !calledFromDBus() || allowed_.isEmpty() || message().service() == allowed_) return false;
  sendErrorReply(QLatin1String(kAccessDeniedName), QStringLiteral("only the agent this host drives may call it"));
  return true;
}

// On a socket the call is marked answered, so InvokeOnSocket sends no reply after the error. A
// local call that did not come from the bus gets nothing.
void HostObject::Fail(const QString& name, const QString& text) {
  if (OnSocket()) {
    socketCall_->answered = true;
    socketCall_->answer->Error(name, text);
  } else if (calledFromDBus()) {
    sendErrorReply(name, text);
  }
}

// Returns a sender for a later reply. On a socket, the Answer is copied into the closure and the
// call is marked answered. On the bus, setDelayedReply stops Qt from replying with the slot's
// return value. A local call gets an empty function, so callers must check the road first.
std::function<void(const QVariantList&)> HostObject::Defer() {
  if (OnSocket()) {
    socketCall_->answered = true;
    return [answer = *socketCall_->answer](const QVariantList& out) { answer.Reply(out); };
  }
  if (!calledFromDBus()) return {};
  setDelayedReply(true);
  return [call = message(), connection = connection()](const QVariantList& out) {
    connection.send(call.createReply(out));
  };
}

void InvokeOnSocket(HostObject& object, const Frame& call, const FrameSocket::Answer& answer) {
  const QMetaObject* meta = object.metaObject();
  const int at = meta->indexOfClassInfo("D-Bus Interface");
  // An empty interface matches; a named one must equal the class's D-Bus Interface class info.
  if (!call.interface.isEmpty() && (at < 0 || call.interface != QLatin1String(meta->classInfo(at).value()))) {
    answer.Error(QLatin1String(kUnknownMethodName), QStringLiteral("no interface %1 at %2").arg(call.interface, call.path));
    return;
  }
  // The public slots are the members, as Qt D-Bus exports them.
  const QByteArray name = call.member.toLatin1();
  QMetaMethod method;
  // Starting at QObject's method count skips QObject's own methods. The first public slot with the
  // name wins, so of overloaded slots only the first is reachable.
  for (int m = QObject::staticMetaObject.methodCount(); m < meta->methodCount(); ++m) {
    const QMetaMethod candidate = meta->method(m);
    if (candidate.methodType() == QMetaMethod::Slot && candidate.access() == QMetaMethod::Public &&
        candidate.name() == name) {
      method = candidate;
      break;
    }
  }
  if (!method.isValid()) {
    answer.Error(QLatin1String(kUnknownMethodName), QStringLiteral("no member %1 at %2").arg(call.member, call.path));
    return;
  }
  // Inputs are the parameters taken by value or const reference, outputs
  // the others; the inputs must be of the slot's very types.
  const QList<QByteArray> types = method.parameterTypes();
  std::vector<QVariant> storage(static_cast<std::size_t>(types.size()));
  std::vector<bool> output(static_cast<std::size_t>(types.size()), false);
  qsizetype in = 0;
  bool typed = true;
  for (qsizetype k = 0; k < types.size() && typed; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    // Qt normalizes const references to plain types in parameterTypes, so only non-const
    // references end in '&'. Example: a slot (int, bool, QVariantMap&) called with [5, true] fills
    // storage with 5, true and an empty map. in ends at 2, equal to the argument count, so the
    // call is typed and the reply is [return, map].
    if (types[k].endsWith('&')) {
      output[i] = true;
      storage[i] = QVariant(QMetaType::fromName(types[k].chopped(1)));
    } else if (in < call.arguments.size() && call.arguments[in].metaType() == method.parameterMetaType(static_cast<int>(k))) {
      storage[i] = call.arguments[in++];
    } else {
      typed = false;
    }
  }
  if (!typed || in != call.arguments.size()) {
    answer.Error(QLatin1String(kInvalidArgsName), QStringLiteral("%1 does not take (%2)").arg(call.member, call.signature));
    return;
  }
  QVariant result;
  // A non-void return gets storage of its type, whose address goes first in params as qt_metacall
  // expects; a void return passes null.
  if (method.returnMetaType() != QMetaType::fromType<void>()) result = QVariant(method.returnMetaType());
  std::vector<void*> params{result.isValid() ? result.data() : nullptr};
  for (QVariant& v : storage) params.push_back(v.data());
  // The previous socketCall_ is saved and restored, so a socket call nested in this one while
  // events are pumped does not leave the outer call's state behind.
  HostObject::SocketCall running{&answer};
  HostObject::SocketCall* const outer = object.socketCall_;
  object.socketCall_ = &running;
  object.qt_metacall(QMetaObject::InvokeMetaMethod, method.methodIndex(), params.data());
  object.socketCall_ = outer;
  // A slot that answered through Fail or Defer has replied already, so no second reply goes out.
  if (running.answered) return;
  QVariantList out;
  if (result.isValid()) out << result;
  for (std::size_t i = 0; i < storage.size(); ++i)
    if (output[i]) out << storage[i];
  answer.Reply(out);
}

// --- Context ------------------------------------------------------------------

ContextAdaptor::ContextAdaptor(sim::SimHost& host, QString commonPath, QObject* parent)
    : HostObject(parent), host_(host), commonPath_(std::move(commonPath)) {
  // Zero interval, single shot: it fires on the next turn of the event loop and sends the held
  // post reply, unless a completion for that command sent it first.
  heldTimer_.setSingleShot(true);
  heldTimer_.setInterval(0);
  connect(&heldTimer_, &QTimer::timeout, this, &ContextAdaptor::SendHeldReply);
}

// Refusal, call counting and error conversion happen in one place. A refused call or a
// RuntimeError returns a default R, and the error reply sent by Refused or Fail stands in for it.
// directCalls counts the socket share of calls.
template <typename F>
auto ContextAdaptor::Guarded(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if (Refused()) return R();
  ++calls;
  if (OnSocket()) ++directCalls;
  try {
    return f();
  } catch (const support::RuntimeError& e) {
    Fail(QLatin1String(kRuntimeErrorName), ErrorText(e));
    return R();
  }
}

int ContextAdaptor::Language() {
  return Guarded([&] { return host_.Language(); });
}

int ContextAdaptor::CommandPost(const QDBusVariant& v, bool b, bool vError, QVariantMap& running) {
  return Guarded([&] {
    const QVariant texts = FromBus(v.variant());
    // refuseTimes_ and refusePrefix_ make the host refuse a number of posts whose first text
    // starts with the prefix. texts is either one string or a list whose first element is used,
    // and each refusal uses up one count.
    if (refuseTimes_ > 0) {
      const QString first = texts.metaType().id() == QMetaType::QString ? texts.toString()
                                                                        : texts.toList().value(0).toString();
      if (first.startsWith(refusePrefix_)) {
        --refuseTimes_;
        support::Raise(support::kInvalidCall, "SimHost", "the host refused the command " + first.toStdString());
      }
    }
    const int id = host_.CommandPost(texts, b, vError);
    // What a status watch reads while the command runs.
    running = {{"s0", host_.Machine().Common().s0}};
    if (calledFromDBus() || OnSocket()) {
      // A request the machine runs in this turn of the event loop completes
      // in the reply; one that takes longer gets the reply now and its
      // completion as a message of its own.
      SendHeldReply();
      // Defer keeps the slot's own return from being sent. The reply later carries id and running,
      // matching the int result and the output map.
      held_ = {Defer(), id, running, true};
      heldTimer_.start();
    }
    return id;
  });
}

void ContextAdaptor::SendHeldReply() {
  if (!held_.held) return;
  held_.held = false;
  held_.send({held_.id, QVariant::fromValue(held_.running)});
}

// Only the held post with this very id completes in its reply, with Completed set and the answers
// added to running. False tells the caller to send the completion on its own.
bool ContextAdaptor::CompleteInReply(int lCmdId, const QVariantMap& answers) {
  if (!held_.held || held_.id != lCmdId) return false;
  QVariantMap running = held_.running;
  running.insert(QStringLiteral("Completed"), true);
  running.insert(QStringLiteral("Answers"), answers);
  held_.held = false;
  held_.send({held_.id, QVariant::fromValue(running)});
  ++completedInReply;
  return true;
}

void ContextAdaptor::CommandAbort(int lCmdId) {
  Guarded([&] { host_.CommandAbort(lCmdId); });
}

int ContextAdaptor::LastErrorStatus() {
  return Guarded([&] { return host_.LastErrorStatus(); });
}

void ContextAdaptor::AgentComplete(bool vAborted) {
  Guarded([&] { host_.AgentComplete(vAborted); });
}

void ContextAdaptor::SetInstructionAccumulator(const QDBusVariant& v) {
  Guarded([&] { host_.SetInstructionAccumulator(FromBus(v.variant())); });
}

QString ContextAdaptor::MachineKey() {
  return Guarded([&] { return host_.MachineKey(); });
}

QString ContextAdaptor::UserKey() {
  return Guarded([&] { return host_.UserKey(); });
}

QDBusVariant ContextAdaptor::CommonDataProcess() {
  // The process that holds the common data object is this host's connection
  // to the bus, also when the agent asks on a direct connection.
  return Guarded([&] {
    // Uses process_ when set, otherwise the bus name BusHost gives. With neither, a bus call uses
    // this connection's unique name and a socket call gets the empty name.
    return process_.isValid() ? QDBusVariant(process_)
                              : QDBusVariant(busName_.isEmpty() && calledFromDBus() ? connection().baseService() : busName_);
  });
}

QDBusVariant ContextAdaptor::CommonDataHandle() {
  return Guarded([&] { return QDBusVariant(commonPath_); });
}

void ContextAdaptor::CommandPostPriority(const QDBusVariant& v) {
  Guarded([&] { host_.CommandPostPriority(FromBus(v.variant())); });
}

void ContextAdaptor::CommandAbortCurrent() {
  Guarded([&] { host_.CommandAbortCurrent(); });
}

void ContextAdaptor::MonitorEventPost(int lType, const QDBusVariant& values) {
  Guarded([&] { host_.MonitorEventPost(lType, FromBus(values.variant())); });
}

// --- Common data --------------------------------------------------------------

CommonDataAdaptor::CommonDataAdaptor(sim::SimHost& host, QObject* parent) : HostObject(parent), host_(host) {
  auto common = std::make_unique<sim::SimCommonData>();
  // The wrapped common data is initialized with this process's id and the host's handle, then
  // owned by common_ as a late-bound object.
  common->Initialize(QVariant(static_cast<qint64>(QCoreApplication::applicationPid())), host.CommonDataHandle());
  common_ = std::make_unique<host::QObjectLateBound>(std::unique_ptr<QObject>(common.release()));
}

CommonDataAdaptor::~CommonDataAdaptor() = default;

QVariantMap CommonDataAdaptor::Answers() {
  if (Refused()) return {};
  ++answersCalls;
  return AnswersOf(host_);
}

// Points go out as a memory file rather than in the message. from and n are clamped into the
// table: total 10, first 8 and count 5 give from 8 and n 2, and a negative first gives 0. Each
// point takes 24 bytes, x, y and z as little-endian doubles. The return value is the full table
// size total, not n; rows, columns and s carry the whole s table row by row.
int CommonDataAdaptor::Tables(int first, int count, QDBusUnixFileDescriptor& points, int& rows, int& columns,
                              QList<double>& s) {
  if (Refused()) return 0;
  ++tablesCalls;
  const sim::CommonState& c = host_.Machine().Common();
  const qsizetype total = static_cast<qsizetype>(c.s9.size());
  const qsizetype from = std::clamp<qsizetype>(first, 0, total);
  const qsizetype n = std::clamp<qsizetype>(count, 0, total - from);
  QByteArray bytes(n * 3 * static_cast<qsizetype>(sizeof(double)), Qt::Uninitialized);
  char* out = bytes.data();
  for (qsizetype i = 0; i < n; ++i) {
    const sim::Vec3& p = c.s9[static_cast<std::size_t>(from + i)];
    for (int k = 0; k < 3; ++k) {
      qToLittleEndian<double>(p[k], out);
      out += sizeof(double);
    }
  }
  const int fd = ::memfd_create("tracera-points", MFD_CLOEXEC);
  bool written = fd >= 0;
  // Partial writes continue from at, and EINTR retries. A zero or failed write stops the loop with
  // written false.
  for (qsizetype at = 0; written && at < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
    if (w < 0 && errno == EINTR) continue;
    written = w > 0;
    at += w > 0 ? w : 0;
  }
  if (!written) {
    if (fd >= 0) ::close(fd);
    // A descriptor that could not be made or filled is reported as a runtime error, and no points
    // are sent.
    Fail(QLatin1String(kRuntimeErrorName),
                   ErrorText(support::RuntimeError(7, "OrvexCoreData", "Out of memory")));
    return 0;
  }
  points.setFileDescriptor(fd);  // keeps a duplicate
  ::close(fd);
  rows = sim::CommonState::kRows;
  columns = sim::CommonState::kColumns;
  s.clear();
  s.reserve(rows * columns);
  for (const auto& row : c.s)
    for (double d : row) s << d;
  return static_cast<int>(total);
}

QDBusVariant CommonDataAdaptor::Get(const QString& member, const QList<int>& index) {
  if (Refused()) return QDBusVariant(QString());
  ++getCalls;
  try {
    QVariantList args;
    for (int i : index) args << i;
    // Initialize is refused through Get as member-not-supported. Any other member goes to the
    // late-bound object with the index list as its arguments.
    if (member == QLatin1String("Initialize")) support::Raise(support::kMemberNotSupported, "OrvexCoreData");
    return ToBus(common_->Get(member, args));
  } catch (const support::RuntimeError& e) {
    Fail(QLatin1String(kRuntimeErrorName), ErrorText(e));
    // After an error the caller does not receive this empty-string return, because Fail has
    // already answered.
    return QDBusVariant(QString());
  }
}

void CommonDataAdaptor::Write(const QStringList& members, const QList<int>& first, const QList<int>& second,
                              const QVariantList& values) {
  if (Refused()) return;
  ++writeCalls;
  // The four lists are parallel: entry k writes values[k] to members[k] at (first[k], second[k]).
  // Lengths that differ are refused before anything is written.
  if (first.size() != members.size() || second.size() != members.size() || values.size() != members.size()) {
    Fail(QLatin1String(kInvalidArgsName), QStringLiteral("Write needs as many indices and values as members"));
    return;
  }
  try {
    for (qsizetype k = 0; k < members.size(); ++k) {
      const QVariant value = FromBus(values[k]);
      if (members[k] == QLatin1String("s9") || members[k] == QLatin1String("s")) {
        // s9 and s take both indices, TrapScanDeflectStatus takes none, and any other member
        // raises.
        common_->Let(members[k], value, {first[k], second[k]});
      } else if (members[k] == QLatin1String("TrapScanDeflectStatus")) {
        common_->Let(members[k], value);
      } else {
        support::Raise(support::kMemberNotSupported, "OrvexCoreData",
                       "Object doesn't support this property or method: " + members[k].toStdString());
      }
    }
  } catch (const support::RuntimeError& e) {
    // A failing member ends the loop, and members written before it stay written.
    Fail(QLatin1String(kRuntimeErrorName), ErrorText(e));
  }
}

// --- Completion ---------------------------------------------------------------

RemoteCommandObject::RemoteCommandObject(QDBusConnection connection, sim::SimHost& host, QString agent, QString path,
                                         ContextAdaptor* context, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      host_(host),
      agent_(std::move(agent)),
      path_(std::move(path)),
      context_(context) {}

// Three roads are tried in order: inside the held post reply while the agent still waits for it,
// on the direct socket while it is open, and finally as a bus message. The two sends raise when
// nothing leaves this process.
void RemoteCommandObject::CommandComplete(int lCmdId) {
  // The agent still waits for the post's reply: the completion goes with it.
  if (context_ && context_->CompleteInReply(lCmdId, AnswersOf(host_))) return;
  // Sent without waiting for an answer: the agent may be in a call to this
  // host at this moment, and the answers travel with the completion.
  const QVariantList args{lCmdId, AnswersOf(host_)};
  if (direct_ && direct_->IsOpen()) {
    if (!direct_->Send(path_, QLatin1String(kHostCallsInterface), QStringLiteral("CommandCompleteWithAnswers"), args))
      support::Raise(kRemoteUnavailable, "SimHost", "the agent cannot be reached");
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(agent_, path_, QLatin1String(kHostCallsInterface),
                                                     QStringLiteral("CommandCompleteWithAnswers"));
  // The bus is not allowed to start an agent just to receive a completion.
  call.setAutoStartService(false);
  call.setArguments(args);
  if (!connection_.send(call)) support::Raise(kRemoteUnavailable, "SimHost", "the agent cannot be reached");
}

// --- The host on the bus ------------------------------------------------------

BusHost::BusHost(QDBusConnection connection, sim::SimHost& host, QString contextPath, QString commonPath)
    : connection_(std::move(connection)),
      host_(host),
      contextPath_(std::move(contextPath)),
      commonPath_(std::move(commonPath)),
      context_(std::make_unique<ContextAdaptor>(host, commonPath_)),
      common_(std::make_unique<CommonDataAdaptor>(host)) {
  // The slots' parameter types must be known before the objects are
  // exported, or the bus skips the members that take them.
  qRegisterMetaType<QDBusVariant>();
  qRegisterMetaType<QVariantMap>();
  qRegisterMetaType<QList<double>>();
  qRegisterMetaType<QDBusUnixFileDescriptor>();
  qRegisterMetaType<QList<int>>();
  // ExportAllSlots makes every public slot a member, the same set InvokeOnSocket finds.
  connection_.registerObject(contextPath_, context_.get(), QDBusConnection::ExportAllSlots);
  connection_.registerObject(commonPath_, common_.get(), QDBusConnection::ExportAllSlots);
  // The host's unique name is what CommonDataProcess reports, to a socket caller as well.
  context_->SetBusName(connection_.baseService());
}

BusHost::~BusHost() {
  // The host is detached first, so no completion reaches remote_ while the objects go.
  host_.Attach(nullptr);
  connection_.unregisterObject(contextPath_);
  connection_.unregisterObject(commonPath_);
  // The socket may outlive this host: it serves nothing from now on.
  if (direct_) direct_->SetCallHandler({});
}

void BusHost::AttachDirect(std::shared_ptr<FrameSocket> direct) {
  direct_ = std::move(direct);
  // Socket frames are routed by path to the two adaptors; an unknown path gets an unknown-object
  // error.
  direct_->SetCallHandler([this](const Frame& call, const FrameSocket::Answer& answer) {
    HostObject* target = nullptr;
    if (call.path == contextPath_) target = context_.get();
    if (call.path == commonPath_) target = common_.get();
    if (target == nullptr) {
      answer.Error(QLatin1String(kUnknownObjectName), QStringLiteral("no object at %1").arg(call.path));
      return;
    }
    InvokeOnSocket(*target, call, answer);
  });
  // AttachDirect and Attach each pass the socket to remote_ when the other has already run, so
  // either order gives completions the socket.
  if (remote_) remote_->SetDirect(direct_);
}

void BusHost::Attach(const QString& agentName, const QString& path) {
  remote_ = std::make_unique<RemoteCommandObject>(connection_, host_, agentName, path, context_.get());
  if (direct_) remote_->SetDirect(direct_);
  host_.Attach(remote_.get());
  // From now on, bus calls to both objects are taken only from the agent's name.
  context_->Allow(agentName);
  common_->Allow(agentName);
}

// --- Calls into the agent -----------------------------------------------------

AgentClient::AgentClient(QDBusConnection connection, QString service)
    : connection_(std::move(connection)), service_(std::move(service)) {}

AgentClient::~AgentClient() = default;

bool AgentClient::ConnectDirect(QString* why) {
  // The agent offers the address only to a peer holding an object, so this works only after
  // Create.
  const QDBusMessage reply = Call(QLatin1String(kFactoryPath), QLatin1String(kFactoryInterface),
                                  QStringLiteral("DirectAddress"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    if (why != nullptr) *why = reply.errorName() + ": " + reply.errorMessage();
    return false;
  }
  std::shared_ptr<FrameSocket> direct = FrameSocket::ConnectTo(reply.arguments().first().toString(), why);
  if (!direct) return false;
  // The host's machine works in its event loop: it runs while a call waits.
  direct->SetPumpEvents(true);
  direct_ = std::move(direct);
  return true;
}

QDBusMessage AgentClient::Call(const QString& path, const QString& interface, const QString& method,
                               const QVariantList& args, int timeoutMs) {
  // A socket reply is returned as it is, errors included. Only kNotSentName, meaning nothing was
  // sent, falls through to the bus.
  if (Direct()) {
    const std::shared_ptr<FrameSocket> direct = direct_;
    QDBusMessage reply = direct->Call(path, interface, method, args, timeoutMs);
    // A socket the agent has closed carried nothing: the bus takes the call.
    if (reply.errorName() != QLatin1String(kNotSentName)) return reply;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service_, path, interface, method);
  call.setArguments(args);
  // A local event loop waits for the bus reply, so this process keeps serving the agent's calls
  // into its host objects meanwhile. The second isFinished check skips the loop when the reply
  // came while the watcher was set up.
  QDBusPendingCall pending = connection_.asyncCall(call, timeoutMs);
  if (!pending.isFinished()) {
    QEventLoop loop;
    QDBusPendingCallWatcher watcher(pending);
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!pending.isFinished()) loop.exec();
  }
  return pending.reply();
}

QString AgentClient::Create(const QString& progId, QString* error) {
  const QDBusMessage reply =
      Call(QLatin1String(kFactoryPath), QLatin1String(kFactoryInterface), QStringLiteral("Create"), {progId});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    if (error != nullptr) *error = reply.errorName() + ": " + reply.errorMessage();
    return {};
  }
  // The reply's sender, the agent's unique name, is kept as agentName_; a reply without a sender
  // keeps the name learned before.
  if (!reply.service().isEmpty()) agentName_ = reply.service();
  return reply.arguments().first().value<QDBusObjectPath>().path();
}

void AgentClient::Release(const QString& path) {
  // The reply, including any error, is ignored.
  Call(QLatin1String(kFactoryPath), QLatin1String(kFactoryInterface), QStringLiteral("Release"),
       {QVariant::fromValue(QDBusObjectPath(path))});
}

}  // namespace bus

// --- An agent of one's own ----------------------------------------------------

namespace bus {

AgentProcess::~AgentProcess() { Finish(); }

// Steps: a session bus, no agent already on it, an executable agent program, its start with an
// idle time of one second, its name on the bus, then BusHost, a client, one object, Attach and the
// optional socket. Each failure writes error and returns null. The partly built AgentProcess is
// then destroyed, and Finish waits for a started agent to end.
std::unique_ptr<AgentProcess> AgentProcess::Start(sim::SimHost& host, const QString& progId, QString& error,
                                                  const QString& program) {
  QDBusConnection connection = QDBusConnection::sessionBus();
  if (!connection.isConnected()) {
    error = QStringLiteral("--bus needs a session bus (DBUS_SESSION_BUS_ADDRESS; run it under dbus-run-session): %1")
                .arg(connection.lastError().message());
    return nullptr;
  }
  if (connection.interface()->isServiceRegistered(QLatin1String(kAgentService)).value()) {
    error = QStringLiteral("another agent already serves %1 on this bus; --bus starts one of its own").arg(kAgentService);
    return nullptr;
  }
  // Without program, the agent is looked for next to this application's executable.
  const QString path = program.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("tracera-agent")
                                         : program;
  if (!QFileInfo(path).isExecutable()) {
    error = QStringLiteral("the agent %1 is not there").arg(path);
    return nullptr;
  }
  std::unique_ptr<AgentProcess> agent(new AgentProcess);
  agent->process_ = std::make_unique<QProcess>();
  agent->process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  agent->process_->start(path, {QStringLiteral("--idle"), QStringLiteral("1")});
  if (!agent->process_->waitForStarted(10000)) {
    error = QStringLiteral("the agent %1 did not start: %2").arg(path, agent->process_->errorString());
    return nullptr;
  }
  QElapsedTimer clock;
  clock.start();
  // Polls for the name every 20 ms, with waitForFinished serving as a pause that also notices the
  // agent's exit. It gives up when the agent stops or after 20 seconds.
  while (!connection.interface()->isServiceRegistered(QLatin1String(kAgentService)).value()) {
    if (agent->process_->state() == QProcess::NotRunning || clock.elapsed() > 20000) {
      error = QStringLiteral("the agent did not come onto the session bus");
      return nullptr;
    }
    agent->process_->waitForFinished(20);
  }
  agent->busHost_ = std::make_unique<BusHost>(connection, host);
  agent->client_ = std::make_unique<AgentClient>(connection);
  agent->path_ = agent->client_->Create(progId, &error);
  if (agent->path_.isEmpty()) return nullptr;
  // The class interface is the prefix plus the automation name after its first dot: "Lib.Scan"
  // gives the prefix followed by "Scan".
  agent->interface_ = QLatin1String(kClassInterfacePrefix) + progId.section('.', 1);
  // Attach comes before ConnectDirect, so the host's calls are already limited to the agent and
  // remote_ exists for AttachDirect to hand the socket to.
  agent->busHost_->Attach(agent->client_->AgentName(), agent->path_);
  // The direct connection when the agent offers one; the bus otherwise.
  if (agent->client_->ConnectDirect()) agent->busHost_->AttachDirect(agent->client_->DirectSocket());
  return agent;
}

QDBusMessage AgentProcess::Call(const QString& method, const QVariantList& args) {
  return client_->Call(path_, interface_, method, args);
}

QString AgentProcess::Initialize(const QString& instruction) {
  // The context goes to the agent as this host's context object path, with the instruction after
  // it.
  const QDBusMessage reply =
      Call(QStringLiteral("Initialize"), {QVariant::fromValue(QDBusObjectPath(busHost_->ContextPath())), instruction});
  if (reply.type() == QDBusMessage::ReplyMessage) return {};
  // Empty means success. A runtime error gives its text alone; any other error gives its name and
  // text.
  return reply.errorName() == QLatin1String(kRuntimeErrorName) ? reply.errorMessage()
                                                                : reply.errorName() + ": " + reply.errorMessage();
}

void AgentProcess::Terminate() {
  if (!path_.isEmpty()) Call(QStringLiteral("Terminate"));
}

// Releasing the object leaves the agent with none, so it ends after its idle time. It is given 10
// seconds, then asked to terminate and given 5 more. path_ is cleared so that a second call, as
// from the destructor, releases nothing.
void AgentProcess::Finish() {
  if (!path_.isEmpty()) {
    client_->Release(path_);
    path_.clear();
  }
  if (process_ && process_->state() != QProcess::NotRunning) {
    // Its last object gone, the agent ends after its idle second.
    if (!process_->waitForFinished(10000)) {
      process_->terminate();
      process_->waitForFinished(5000);
    }
  }
}

}  // namespace bus
