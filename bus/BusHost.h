// The virtual machine's host served on the session bus: its context and its
// common data object, for an agent in another process. The host side of the
// few-round-trip protocol: a post answers with the running status, the
// completion goes to the agent with every answer of the command, and the
// point and result tables come in bulk. Only the agent's own connection may
// call these objects.
//
// AgentClient is the host's side of the calls into the agent: every call is
// made without blocking the host's event loop, because the agent calls the
// host back while it handles them (Initialize asks for the language, a send
// posts commands). Once the agent offers it a direct socket, the calls both
// ways take that socket and skip the bus daemon and Qt D-Bus's thread; the
// host's objects answer them with the same slots.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "host/FrameSocket.h"
#include "sim/SimHost.h"

namespace bus {

// The scalar answers of the host's common data as they stand.
QVariantMap AnswersOf(sim::SimHost& host);

// What the host's objects share on both roads: a call comes through Qt D-Bus
// (QDBusContext) or on the direct socket (InvokeOnSocket), and is refused,
// failed or answered later the same way on either.
class HostObject : public QObject, protected QDBusContext {
  Q_OBJECT  // Qt D-Bus finds the context through the meta-object

 public:
  using QObject::QObject;
  // The only peer allowed to call on the bus (the agent's unique name);
  // empty: anyone. A call on the direct socket is the agent's own.
  void Allow(const QString& peer) { allowed_ = peer; }
  // How many calls reached the object at all (refused ones too).
  int reached = 0;

  // Calls the public slot the frame names with its arguments (their types
  // must be the slot's, as Qt D-Bus demands) and answers on the socket: the
  // slot's return value and its reference parameters, in order.
  friend void InvokeOnSocket(HostObject& object, const host::bus::Frame& call,
                             const host::bus::FrameSocket::Answer& answer);

 protected:
  bool OnSocket() const { return socketCall_ != nullptr; }
  // Counts the call and refuses a caller that is not the agent.
  bool Refused();
  // Answers the call running now with an error.
  void Fail(const QString& name, const QString& text);
  // Holds back the answer of the call running now; the function returned
  // sends it (empty for a call made in this process).
  std::function<void(const QVariantList&)> Defer();

 private:
  struct SocketCall {
    const host::bus::FrameSocket::Answer* answer;
    bool answered = false;
  };
  SocketCall* socketCall_ = nullptr;
  QString allowed_;
};
void InvokeOnSocket(HostObject& object, const host::bus::Frame& call, const host::bus::FrameSocket::Answer& answer);

// org.tracera.Host.Context on a SimHost.
class ContextAdaptor : public HostObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tracera.Host.Context")

 public:
  ContextAdaptor(sim::SimHost& host, QString commonPath, QObject* parent = nullptr);
  // This host's own unique name on the bus, which CommonDataProcess answers
  // on either road.
  void SetBusName(const QString& name) { busName_ = name; }
  // Answers CommonDataProcess with process instead of this host's own
  // unique name (a host that names somebody else's data).
  void AnswerCommonDataProcess(const QVariant& process) { process_ = process; }
  // Refuses, with a run-time error, the next `times` posts whose first text
  // starts with prefix (a host that cannot take the command).
  void RefusePosts(const QString& prefix, int times = 1) {
    refusePrefix_ = prefix;
    refuseTimes_ = times;
  }
  // How often the agent called the host's context.
  int calls = 0;
  // How many of the calls came on the direct socket.
  int directCalls = 0;
  // How many requests completed in their post's reply.
  int completedInReply = 0;
  // When the post of lCmdId still waits for its reply, sends it with the
  // completion and the command's answers along (one message instead of two)
  // and returns true.
  bool CompleteInReply(int lCmdId, const QVariantMap& answers);

 public slots:
  int Language();
  int CommandPost(const QDBusVariant& v, bool b, bool vError, QVariantMap& running);
  void CommandAbort(int lCmdId);
  int LastErrorStatus();
  void AgentComplete(bool vAborted);
  void SetInstructionAccumulator(const QDBusVariant& v);
  QString MachineKey();
  QString UserKey();
  QDBusVariant CommonDataProcess();
  QDBusVariant CommonDataHandle();
  void CommandPostPriority(const QDBusVariant& v);
  void CommandAbortCurrent();
  void MonitorEventPost(int lType, const QDBusVariant& values);

 private:
  template <typename F>
  auto Guarded(F&& f) -> decltype(f());

  sim::SimHost& host_;
  QString commonPath_;
  QString busName_;
  QVariant process_;
  QString refusePrefix_;
  int refuseTimes_ = 0;
  // The post whose reply waits, for this turn of the event loop, for its
  // request to complete.
  struct HeldReply {
    std::function<void(const QVariantList&)> send;
    int id = 0;
    QVariantMap running;
    bool held = false;
  };
  HeldReply held_;
  // Sends the held reply without the completion once the turn is over: a
  // timer started after the machine's own, so that it fires after it.
  QTimer heldTimer_;
  void SendHeldReply();
};

// org.tracera.Host.CommonData on a SimHost.
class CommonDataAdaptor : public HostObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tracera.Host.CommonData")

 public:
  explicit CommonDataAdaptor(sim::SimHost& host, QObject* parent = nullptr);
  ~CommonDataAdaptor() override;

 public slots:
  // Every scalar answer: s0 to s8, s10, ScanDeflectStatus, Inches, MpOnline,
  // S6A1, S6A2, TrapScanDeflectStatus, LastErrorStatus.
  QVariantMap Answers();
  // Up to count points of s9 from point first, and the whole result table s
  // row by row; returns the number of points in s9. The points come in a
  // memory file handed over as a descriptor (X, Y, Z of each point in a row,
  // IEEE doubles in little-endian byte order), so that a table of a million
  // points is not copied through the bus daemon.
  int Tables(int first, int count, QDBusUnixFileDescriptor& points, int& rows, int& columns, QList<double>& s);
  // One member read, with its indices (s9(i, c), S6A(n), ...).
  QDBusVariant Get(const QString& member, const QList<int>& index);
  // Writes in order: member, its two indices (0 for a plain member), value.
  void Write(const QStringList& members, const QList<int>& first, const QList<int>& second, const QVariantList& values);

 public:
  // How often the agent called each member (for the tests of the round trips).
  int answersCalls = 0, tablesCalls = 0, getCalls = 0, writeCalls = 0;

 private:
  sim::SimHost& host_;
  std::unique_ptr<host::LateBound> common_;
};

// A command object in the agent's process as the SimHost sees it: its
// CommandComplete sends the completion with the command's answers.
class RemoteCommandObject : public QObject {
  Q_OBJECT
 public:
  RemoteCommandObject(QDBusConnection connection, sim::SimHost& host, QString agent, QString path,
                      ContextAdaptor* context = nullptr, QObject* parent = nullptr);
  Q_INVOKABLE void CommandComplete(int lCmdId);
  // Sends the completions on direct, a socket to the agent, while it stands.
  void SetDirect(std::shared_ptr<host::bus::FrameSocket> direct) { direct_ = std::move(direct); }

 private:
  QDBusConnection connection_;
  std::shared_ptr<host::bus::FrameSocket> direct_;
  sim::SimHost& host_;
  QString agent_;
  QString path_;
  QPointer<ContextAdaptor> context_;
};

// A SimHost on the bus: its context and common data object exported.
class BusHost {
 public:
  // Exports host's context at contextPath and its common data at commonPath.
  BusHost(QDBusConnection connection, sim::SimHost& host, QString contextPath = "/org/tracera/Host/Context",
          QString commonPath = "/org/tracera/Host/Common");
  ~BusHost();
  BusHost(const BusHost&) = delete;
  BusHost& operator=(const BusHost&) = delete;

  // Makes the command object at path of the agent agentName the one the host
  // completes, and lets only agentName call the host's objects.
  void Attach(const QString& agentName, const QString& path);
  // Serves the host's objects on direct too, a socket to the agent (after
  // Attach), and takes the agent's calls on it.
  void AttachDirect(std::shared_ptr<host::bus::FrameSocket> direct);
  const QString& ContextPath() const { return contextPath_; }
  const ContextAdaptor& Context() const { return *context_; }
  ContextAdaptor& Context() { return *context_; }
  const CommonDataAdaptor& Common() const { return *common_; }

 private:
  QDBusConnection connection_;
  std::shared_ptr<host::bus::FrameSocket> direct_;
  sim::SimHost& host_;
  QString contextPath_, commonPath_;
  std::unique_ptr<ContextAdaptor> context_;
  std::unique_ptr<CommonDataAdaptor> common_;
  std::unique_ptr<RemoteCommandObject> remote_;
};

// The host's calls into the agent.
class AgentClient {
 public:
  explicit AgentClient(QDBusConnection connection, QString service = "org.tracera.Agent");
  ~AgentClient();
  AgentClient(const AgentClient&) = delete;
  AgentClient& operator=(const AgentClient&) = delete;

  // Asks the agent for a direct socket (after a Create: it is offered to a
  // creator alone) and opens it; every later call takes it. False, with the
  // reason in why, when the agent offers none: the calls stay on the bus.
  bool ConnectDirect(QString* why = nullptr);
  // True while the calls take a direct socket.
  bool Direct() const { return direct_ && direct_->IsOpen(); }
  // The direct socket (null when there is none).
  std::shared_ptr<host::bus::FrameSocket> DirectSocket() const { return direct_; }

  // Calls method on the object at path (interface empty: the bus decides),
  // pumping the event loop until the answer comes or timeoutMs passes. The
  // reply, or an error message.
  QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& args = {}, int timeoutMs = 120000);
  // Creates a command object by its automation name; its path, or empty with
  // error set.
  QString Create(const QString& progId, QString* error = nullptr);
  // Releases it.
  void Release(const QString& path);
  // The unique name of the agent's connection (after a Create).
  QString AgentName() const { return agentName_; }

 private:
  QDBusConnection connection_;
  QString service_;
  QString agentName_;
  std::shared_ptr<host::bus::FrameSocket> direct_;
};

}  // namespace bus

namespace bus {

// An agent of its own for one host run: tracera-agent started beside this
// program on the session bus, one command object created in it and served by
// a BusHost, ended with the run. It inherits this process's environment, so
// it finds the same host installation (TRACERA_REGISTRY_FILE).
class AgentProcess {
 public:
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // Starts the agent (program, or tracera-agent beside this program) and
  // creates progId in it against host, over a direct connection when the
  // agent offers one; nullptr with error set on failure.
  static std::unique_ptr<AgentProcess> Start(sim::SimHost& host, const QString& progId, QString& error,
                                             const QString& program = {});

  // Initialize with the host's context; empty, or the error ("error N
  // (source): description" for the agent's run-time error).
  QString Initialize(const QString& instruction);
  // Terminate (errors ignored).
  void Terminate();
  // A member of the object, called through the bus.
  QDBusMessage Call(const QString& method, const QVariantList& args = {});
  // Releases the object and waits for the agent to end.
  void Finish();
  // The agent's process, to watch it leave.
  QProcess* Process() const { return process_.get(); }

 private:
  AgentProcess() = default;

  std::unique_ptr<QProcess> process_;
  std::unique_ptr<BusHost> busHost_;
  std::unique_ptr<AgentClient> client_;
  QString path_, interface_;
};

}  // namespace bus
