// A scripted host for tests: a host context and a common data object that
// answer each posted command as the test says, record every request in
// order, and complete commands through the event loop like a real host
// (or late, or never).
//
//   test::ScriptedHost host;                      // registers OrvexCoreData
//   host.On("PR").s7 = 4.0;                       // answer of "PR"
//   host.On("RN 0").Points({{1,2,3},{4,5,6}});    // s7 = 2 and the s9 table
//   host.OnPrefix("VM ").s0 = -5;                 // every "VM ..." fails
//   host.SetAgent(obj.get());                     // who receives CommandComplete
//   obj->Initialize(host.ContextVariant(), "...");
//   ... run the event loop ...
//   EXPECT_EQ(host.Posted(), (QStringList{"PR", "AL", "BF | KD 0.05"}));
//
// Answers are looked up by the exact text of the request first (a batch by
// its texts joined with kBatchSeparator), then by the longest matching
// prefix, then the default answer. On() always gives the first answer for a
// text; OnAgain() queues a further one: each post takes the next answer in
// the queue, and the last one stays for every later post.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "host/LateBound.h"

namespace test {

// Joins the texts of a batch request in Posted() and in answer keys.
inline const QString kBatchSeparator = QStringLiteral(" | ");

// How the host finishes a posted command.
enum class Completion {
  Async,   // CommandComplete on the next turn of the event loop (default)
  Late,    // CommandComplete after delayMs milliseconds
  Never,   // no CommandComplete; the test calls CompletePending() itself
  Inside,  // CommandComplete before CommandPost returns
};

// What the host does for one request. Unset values stay as they were.
struct Answer {
  std::optional<long> s0 = 0;          // status written at completion
  std::optional<long> s1, s2, s3, s4, s5, s6;
  std::optional<double> s7, s8, s10;
  std::optional<long> lastErrorStatus;  // LastErrorStatus at completion
  std::optional<int> scanDeflectStatus;
  std::optional<std::vector<std::array<double, 3>>> points;  // replaces s9
  std::map<std::pair<long, long>, double> s;                 // s(k, j) entries written
  std::optional<long> s0WhileWaiting;  // s0 set at post time, before completion
  Completion completion = Completion::Async;
  bool failPost = false;                // CommandPost raises error 440 (the request is still recorded)
  int delayMs = 0;                      // for Completion::Late
  std::function<void()> whileWaiting;   // run on the event loop after the post
  std::function<void()> atCompletion;   // run just before CommandComplete

  // Sets points and s7 = their count (the answer of "RN 0").
  Answer& Points(std::vector<std::array<double, 3>> p);
};

// The host's common data object; reached by member name.
class ScriptedCommonData : public QObject {
  Q_OBJECT
  Q_PROPERTY(int s0 MEMBER s0_)
  Q_PROPERTY(int s1 MEMBER s1_)
  Q_PROPERTY(int s2 MEMBER s2_)
  Q_PROPERTY(int s3 MEMBER s3_)
  Q_PROPERTY(int s4 MEMBER s4_)
  Q_PROPERTY(int s5 MEMBER s5_)
  Q_PROPERTY(int s6 MEMBER s6_)
  Q_PROPERTY(double s7 MEMBER s7_)
  Q_PROPERTY(double s8 MEMBER s8_)
  Q_PROPERTY(double s10 MEMBER s10_)
  Q_PROPERTY(bool Inches MEMBER inches_)
  Q_PROPERTY(bool MpOnline MEMBER mpOnline_)
  Q_PROPERTY(int ScanDeflectStatus MEMBER scanDeflectStatus_)
  Q_PROPERTY(bool TrapScanDeflectStatus READ TrapScanDeflectStatus WRITE setTrapScanDeflectStatus)

 public:
  Q_INVOKABLE bool Initialize(const QVariant& process, const QVariant& handle);
  Q_INVOKABLE double s9(int i, int c) const;
  Q_INVOKABLE void put_s9(int i, int c, double v);
  Q_INVOKABLE double s(int k, int j) const;
  Q_INVOKABLE void put_s(int k, int j, double v);
  Q_INVOKABLE int S6A(int n) const;

  bool TrapScanDeflectStatus() const { return trap_; }
  void setTrapScanDeflectStatus(bool v);

  // Values a test may set directly (they are what the members answer).
  int s0_ = 0, s1_ = 2, s2_ = 3, s3_ = 4, s4_ = 0, s5_ = 0, s6_ = 0;
  double s7_ = 0, s8_ = 0, s10_ = 0;
  bool inches_ = false, mpOnline_ = true;
  int scanDeflectStatus_ = 1;
  int linearDecimals_ = 3, angularDecimals_ = 3;  // S6A(1), S6A(2)
  bool initializeResult_ = true;
  std::vector<std::array<double, 3>> points_;
  std::map<std::pair<long, long>, double> table_;

  // Record: Initialize calls, and every TrapScanDeflectStatus write in order.
  int initializeCalls_ = 0;
  std::vector<bool> trapWrites_;
  std::function<void(const QString&)> log_;

 private:
  bool trap_ = false;
};

// The host's context object; reached by member name.
class ScriptedContext : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Language MEMBER language_)
  Q_PROPERTY(int LastErrorStatus MEMBER lastErrorStatus_)
  Q_PROPERTY(QString MachineKey MEMBER machineKey_)
  Q_PROPERTY(QString UserKey MEMBER userKey_)
  Q_PROPERTY(QVariant CommonDataProcess MEMBER process_)
  Q_PROPERTY(QVariant CommonDataHandle MEMBER handle_)
  Q_PROPERTY(QVariant InstructionAccumulator READ InstructionAccumulator WRITE setInstructionAccumulator)

 public:
  Q_INVOKABLE int CommandPost(const QVariant& v, bool b, bool vError);
  Q_INVOKABLE void CommandAbort(int lCmdId);
  Q_INVOKABLE void AgentComplete(bool vAborted);
  Q_INVOKABLE void CommandPostPriority(const QVariant& v);
  Q_INVOKABLE void CommandAbortCurrent();
  Q_INVOKABLE void MonitorEventPost(int lType, const QVariant& values);

  QVariant InstructionAccumulator() const { return instruction_; }
  void setInstructionAccumulator(const QVariant& v);

  int language_ = 1033;
  int lastErrorStatus_ = 0;
  QString machineKey_ = QStringLiteral("MACHINE-1");
  QString userKey_ = QStringLiteral("USER-1");
  QVariant process_ = 4711;
  QVariant handle_ = 815;
  QVariant instruction_;

  class ScriptedHost* host_ = nullptr;
};

class ScriptedHost {
 public:
  // Registers the common data object as "OrvexCoreData.OrvexCoreData".
  ScriptedHost();
  // Unregisters it.
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // --- Script -------------------------------------------------------------

  // The (first) answer for the exact request text (a batch: texts joined
  // with kBatchSeparator), created on first use.
  Answer& On(const QString& text);
  // A further answer for text, taken by the post after the ones queued before.
  Answer& OnAgain(const QString& text);
  // The (first) answer for every request that starts with prefix.
  Answer& OnPrefix(const QString& prefix);
  // A further answer for prefix.
  Answer& OnPrefixAgain(const QString& prefix);
  // The answer for requests no rule matches (s0 = 0, async completion).
  Answer& Default() { return default_; }
  // The command object that receives CommandComplete (and Terminate when
  // SetTerminateOnAgentComplete is on); held weakly.
  void SetAgent(QObject* agent);
  // When on, the host answers AgentComplete by calling the object's Terminate
  // on the next turn of the event loop, as a real host does.
  void SetTerminateOnAgentComplete(bool on) { terminateOnAgentComplete_ = on; }
  // When on, AgentComplete raises a run-time error.
  void SetAgentCompleteFails(bool on) { agentCompleteFails_ = on; }
  // When on, CommandAbort raises a run-time error (after recording the abort).
  void SetAbortFails(bool on) { abortFails_ = on; }
  // When on, an aborted command still completes as scripted (default: an
  // aborted command never completes).
  void SetCompleteAfterAbort(bool on) { completeAfterAbort_ = on; }

  // Completes every command still pending (Never or not yet due) now, in order.
  void CompletePending();

  // --- Objects ------------------------------------------------------------

  ScriptedContext& Context() { return context_; }
  ScriptedCommonData& Common() { return common_; }
  // The context as the object variant Initialize takes.
  QVariant ContextVariant() { return QVariant::fromValue<QObject*>(&context_); }

  // --- Record -------------------------------------------------------------

  // The posted requests in order: a single command as its text, a batch as
  // its texts joined with kBatchSeparator.
  const QStringList& Posted() const { return posted_; }
  // The error-report flag of each posted request, in the same order.
  const std::vector<bool>& PostedErrorFlags() const { return errorFlags_; }
  // Everything the host saw, in order: "Post 1: PR", "Abort 1",
  // "AgentComplete False", "Instruction 1 | TrackSpeed ...", "Monitor 16: 2 | 1 | 2 | 3 ...",
  // "PostPriority ...", "AbortCurrent", "Trap True", "Complete 1",
  // "CommonInitialize", "Terminate" (sent by SetTerminateOnAgentComplete).
  const QStringList& Log() const { return log_; }
  // Only the entries of Log() that start with prefix.
  QStringList LogOf(const QString& prefix) const;
  // The ids of aborted commands, in order.
  const std::vector<long>& Aborts() const { return aborts_; }
  // The flags of AgentComplete calls, in order.
  const std::vector<bool>& AgentCompletes() const { return agentCompletes_; }
  // Every InstructionAccumulator value handed over, in order.
  const QVariantList& Instructions() const { return instructions_; }
  // Every MonitorEventPost: its type and values.
  const std::vector<std::pair<int, QVariantList>>& MonitorEvents() const { return monitorEvents_; }
  // Texts handed to CommandPostPriority, and the count of CommandAbortCurrent.
  const QStringList& PriorityPosts() const { return priorityPosts_; }
  int AbortCurrentCalls() const { return abortCurrentCalls_; }
  // Ids of commands posted and not completed or aborted yet.
  std::vector<long> PendingIds() const;
  // Forgets the record (not the script).
  void ClearRecord();

 private:
  friend class ScriptedContext;
  friend class ScriptedCommonData;

  struct Pending {
    long id;
    Answer answer;
  };
  struct Rule {
    std::deque<Answer> answers;
  };

  long Post(const QVariant& v, bool vError);
  void Abort(long id);
  void AgentCompleted(bool aborted);
  Answer TakeAnswer(const QString& text);
  void Complete(long id);
  void Record(const QString& entry) { log_.append(entry); }

  ScriptedContext context_;
  ScriptedCommonData common_;
  QPointer<QObject> agent_;
  std::map<QString, Rule> exact_;
  std::map<QString, Rule> prefix_;
  Answer default_;
  bool terminateOnAgentComplete_ = false;
  bool agentCompleteFails_ = false;
  bool completeAfterAbort_ = false;
  bool abortFails_ = false;
  long nextId_ = 1;
  std::vector<Pending> pending_;

  QStringList posted_;
  std::vector<bool> errorFlags_;
  QStringList log_;
  std::vector<long> aborts_;
  std::vector<bool> agentCompletes_;
  QVariantList instructions_;
  std::vector<std::pair<int, QVariantList>> monitorEvents_;
  QStringList priorityPosts_;
  int abortCurrentCalls_ = 0;
};

// Joins the texts of a request the way Posted() records them.
QString RequestText(const QVariant& v);

}  // namespace test
