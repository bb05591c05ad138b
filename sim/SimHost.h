// The built-in host: the host context a command object talks to, driving
// the simulated controller. Requests complete later, through the event loop,
// by a late-bound call of the command object's CommandComplete; everything the
// agent does is recorded for the command line and the tests.
//
// Several hosts may live in one process: each has a handle (its
// CommonDataHandle) by which the common data object finds it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "host/LateBound.h"
#include "sim/Controller.h"

namespace sim {

// One thing the agent did or the host did for it.
struct HostEvent {
  enum class Kind {
    Request,          // a CommandPost: texts, id, error-report flag in value
    Command,          // the texts of one request executed, in order: the
                      // status and message of the last (the first failure)
    Completion,       // CommandComplete called for id: status of the request
    Abort,            // CommandAbort(id) or CommandAbortCurrent
    PriorityPost,     // CommandPostPriority: texts
    AgentComplete,    // AgentComplete(vAborted): value
    Instruction,      // InstructionAccumulator saved: text
    MonitorEvent,     // MonitorEventPost: type in status, values in value
    ControllerError,  // a command failed: status, message, text
    HostError,        // a call the host could not serve: message
  };
  Kind kind;
  int id = 0;
  QStringList texts;
  int status = 0;
  QString message;
  QVariant value;
  // Request, Command, PriorityPost: how many texts there were. `texts`
  // holds them all unless the host keeps only the ends of long lists
  // (SimHost::KeepLongTexts).
  qsizetype textCount = 0;
};

class SimHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Language READ Language)
  Q_PROPERTY(int LastErrorStatus READ LastErrorStatus)
  Q_PROPERTY(QVariant InstructionAccumulator READ InstructionAccumulator WRITE SetInstructionAccumulator)
  Q_PROPERTY(QString MachineKey READ MachineKey)
  Q_PROPERTY(QString UserKey READ UserKey)
  Q_PROPERTY(QVariant CommonDataProcess READ CommonDataProcess)
  Q_PROPERTY(QVariant CommonDataHandle READ CommonDataHandle)

 public:
  explicit SimHost(SimConfig config = DefaultScene(), QObject* parent = nullptr);
  ~SimHost() override;

  // The command object that posts to this host and receives CommandComplete.
  // A new command object starts a new feature: the point buffers are emptied
  // and no scan is set up, and what an earlier command left in the queue (a
  // request that hung, or one posted behind it, when that command timed out
  // or was ended) is dropped, so that the new command never waits behind it.
  void Attach(QObject* commandObject);
  // Takes every request still queued out of the queue, a hung one too; each
  // is recorded as aborted with the reason why. For a command that timed out
  // or was cancelled: nothing of it stays behind for the next.
  void DropPending(const QString& why);

  // --- Members the command objects call --------------------------------
  int Language() const;
  // Queues one command text or a list of texts as one request; returns its id.
  Q_INVOKABLE int CommandPost(const QVariant& v, bool b, bool vError);
  Q_INVOKABLE void CommandAbort(int lCmdId);
  // Status of the request that completed last; 0 when the caller posted it
  // with its error-report flag off (it tests s0 itself then).
  int LastErrorStatus() const { return lastErrorStatus_; }
  Q_INVOKABLE void AgentComplete(const QVariant& vAborted);
  QVariant InstructionAccumulator() const { return instruction_; }
  void SetInstructionAccumulator(const QVariant& v);
  QString MachineKey() const;
  QString UserKey() const;
  QVariant CommonDataProcess() const;
  QVariant CommonDataHandle() const { return handle_; }
  // Executes the texts at once, ahead of any queued request; nothing completes.
  Q_INVOKABLE void CommandPostPriority(const QVariant& v);
  Q_INVOKABLE void CommandAbortCurrent();
  Q_INVOKABLE void MonitorEventPost(int lType, const QVariant& values);

  // --- For the command line and the tests ------------------------------
  Controller& Machine() { return controller_; }
  const Controller& Machine() const { return controller_; }
  const std::vector<HostEvent>& Record() const { return record_; }
  // Every command text executed, in order.
  QStringList CommandTexts() const;
  // The number of command texts executed.
  qsizetype CommandTextCount() const;
  // Points received as point-cloud events (code 2).
  const std::vector<Vec3>& PointCloud() const { return cloud_; }
  // Ids of requests posted and not yet completed or aborted.
  std::vector<int> PendingRequests() const;
  // The AgentComplete calls so far, and the last flag.
  int AgentCompleteCount() const { return agentCompleteCount_; }
  bool LastAgentAborted() const { return lastAgentAborted_; }
  void ClearRecord();
  // Whether the record keeps every text of a long request (the default, for
  // a transcript and the tests) or only its first and last kKeptEnds: a
  // batch of a million "BM " texts would otherwise stay in memory for as
  // long as the record does. Counts stay whole either way.
  void KeepLongTexts(bool keep) { keepLongTexts_ = keep; }
  static constexpr qsizetype kKeptEnds = 50;
  // The time the host has spent taking requests and running them on the
  // virtual machine: what a large scan's wall time owes to the machine
  // rather than to the agent.
  double BusySeconds() const { return std::chrono::duration<double>(busy_).count(); }

  // The host of a handle, or nullptr.
  static SimHost* FromHandle(const QVariant& handle);

 signals:
  // The command object reported that it has finished.
  void agentCompleted(bool aborted);
  // A request completed (after CommandComplete was called).
  void requestCompleted(int id, int status);

 private:
  struct Request {
    int id = 0;
    QStringList texts;
    bool vError = true;
    bool started = false;
  };

  void ScheduleNext();
  void RunHead();
  bool ExecuteTexts(const QStringList& texts, int requestId, int& status);
  static bool ToTexts(const QVariant& v, QStringList& texts);
  void Add(HostEvent e);

  Controller controller_;
  QPointer<QObject> commandObject_;
  // The command object's CommandComplete, resolved once: a scan that reads
  // its points back one request at a time completes a request per point.
  std::unique_ptr<host::QObjectLateBound> completer_;
  host::DispId commandCompleteId_ = 0;
  std::deque<Request> queue_;
  QTimer timer_;
  int nextId_ = 1;
  int handle_ = 0;
  int lastErrorStatus_ = 0;
  QVariant instruction_;
  std::vector<HostEvent> record_;
  bool keepLongTexts_ = true;
  std::chrono::steady_clock::duration busy_{};
  std::vector<Vec3> cloud_;
  int agentCompleteCount_ = 0;
  bool lastAgentAborted_ = false;
  bool hung_ = false;
};

// The common data object of the built-in host, created by ProgID
// "OrvexCoreData.OrvexCoreData". Initialize connects it to the host whose
// handle it is given; before that, and after its host is gone, every member
// raises error 91.
class SimCommonData : public QObject {
  Q_OBJECT
  Q_PROPERTY(int s0 READ s0)
  Q_PROPERTY(int s1 READ s1)
  Q_PROPERTY(int s2 READ s2)
  Q_PROPERTY(int s3 READ s3)
  Q_PROPERTY(int s4 READ s4)
  Q_PROPERTY(int s5 READ s5)
  Q_PROPERTY(int s6 READ s6)
  Q_PROPERTY(double s7 READ s7)
  Q_PROPERTY(double s8 READ s8)
  Q_PROPERTY(double s10 READ s10)
  Q_PROPERTY(bool Inches READ Inches)
  Q_PROPERTY(bool MpOnline READ MpOnline)
  Q_PROPERTY(int ScanDeflectStatus READ ScanDeflectStatus)
  Q_PROPERTY(bool TrapScanDeflectStatus READ TrapScanDeflectStatus WRITE SetTrapScanDeflectStatus)

 public:
  Q_INVOKABLE bool Initialize(const QVariant& process, const QVariant& handle);

  int s0() const;
  int s1() const;
  int s2() const;
  int s3() const;
  int s4() const;
  int s5() const;
  int s6() const;
  double s7() const;
  double s8() const;
  double s10() const;
  // Scan point i (from 0), coordinate c (0..2); error 9 outside the points.
  Q_INVOKABLE double s9(int i, int c) const;
  // Writes point i, coordinate c; the table grows to hold i (error 9 beyond
  // kMaxScanPoints).
  Q_INVOKABLE void put_s9(int i, int c, double value);
  static constexpr int kMaxScanPoints = 5000000;
  // Result table; error 9 outside k < 32, j < 8.
  Q_INVOKABLE double s(int k, int j) const;
  Q_INVOKABLE void put_s(int k, int j, double value);
  // Decimals: n = 1 lengths, n = 2 angles; error 9 for other n.
  Q_INVOKABLE int S6A(int n) const;
  bool Inches() const;
  bool MpOnline() const;
  int ScanDeflectStatus() const;
  bool TrapScanDeflectStatus() const;
  void SetTrapScanDeflectStatus(bool value);

 private:
  SimHost& Host() const;
  QPointer<SimHost> host_;
};

// Registers SimCommonData under "OrvexCoreData.OrvexCoreData" in
// host::ObjectFactory (done by every SimHost; harmless to repeat).
void RegisterCommonData();

}  // namespace sim
