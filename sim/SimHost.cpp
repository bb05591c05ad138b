/*
 * Stands in for the measuring host. A command posts texts, the host queues them as requests and
 * runs them one at a time against the simulated controller, then calls CommandComplete on the
 * attached command object. A single-shot timer carries each request from ScheduleNext to RunHead
 * after the configured latency; a request that hangs stays at the head and blocks the queue until
 * it is aborted or dropped. Every call, outcome and error is appended to record_. Each host
 * registers under an integer handle, and SimCommonData, made by the object factory, finds its host
 * through that handle to expose the controller's shared state.
 */
#include "sim/SimHost.h"

#include <QCoreApplication>
#include <array>
#include <map>
#include <new>

#include "host/CommonData.h"
#include "host/LateBound.h"
#include "support/RuntimeError.h"

namespace sim {

namespace {

// Adds the time from its making to its end to a total.
class BusyTime {
 public:
  explicit BusyTime(std::chrono::steady_clock::duration& total)
      : total_(total), start_(std::chrono::steady_clock::now()) {}
  ~BusyTime() { total_ += std::chrono::steady_clock::now() - start_; }
  // Copying is disabled because a copy would add the same span to the total twice.
  BusyTime(const BusyTime&) = delete;
  BusyTime& operator=(const BusyTime&) = delete;

 private:
  std::chrono::steady_clock::duration& total_;
  std::chrono::steady_clock::time_point start_;
};

// A handle-to-host map shared by all hosts and made on first use; hosts add themselves on
// construction and remove themselves on destruction.
std::map<int, SimHost*>& Hosts() {
  static std::map<int, SimHost*> hosts;
  return hosts;
}

// Handles start at 1 and rise by one with each host.
int NextHandle() {
  static int next = 1;
  return next++;
}

}  // namespace

// Registers the common data factory, takes a handle so that SimCommonData::Initialize can find
// this host, and wires the single-shot timer to RunHead.
SimHost::SimHost(SimConfig config, QObject* parent) : QObject(parent), controller_(std::move(config)) {
  RegisterCommonData();
  handle_ = NextHandle();
  Hosts()[handle_] = this;
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SimHost::RunHead);
}

// Once the handle is erased, FromHandle returns null for it, so a common data object initialized
// later cannot reach this host.
SimHost::~SimHost() { Hosts().erase(handle_); }

// A handle that does not convert to int, or that no living host holds, gives nullptr.
SimHost* SimHost::FromHandle(const QVariant& handle) {
  bool ok = false;
  const int h = handle.toInt(&ok);
  if (!ok) return nullptr;
  const auto it = Hosts().find(h);
  return it == Hosts().end() ? nullptr : it->second;
}

void SimHost::Attach(QObject* commandObject) {
  // Switching to another command object, or detaching with null, drops every queued request,
  // because its completion could no longer reach the command that posted it. Re-attaching the same
  // object keeps the queue.
  if (commandObject != commandObject_.data() || commandObject == nullptr) {
    DropPending(QStringLiteral("dropped: the command that posted it has ended"));
  }
  commandObject_ = commandObject;
  completer_ = commandObject != nullptr ? std::make_unique<host::QObjectLateBound>(commandObject) : nullptr;
  // The CommandComplete id is looked up once here and reused for every completion in RunHead.
  if (completer_) commandCompleteId_ = completer_->IdOfName(QStringLiteral("CommandComplete"));
  // Every attach, including a detach with null, starts a new feature in the controller.
  controller_.StartFeature();
}

int SimHost::Language() const { return static_cast<int>(controller_.Config().language); }
QString SimHost::MachineKey() const { return controller_.Config().machineKey; }
QString SimHost::UserKey() const { return controller_.Config().userKey; }
QVariant SimHost::CommonDataProcess() const {
  return QVariant(static_cast<qint64>(QCoreApplication::applicationPid()));
}

// Accepts a string, a string list, or a variant list whose elements are all strings; a list
// holding a number is refused rather than converted. texts is cleared first, so any other type
// leaves it empty.
bool SimHost::ToTexts(const QVariant& v, QStringList& texts) {
  texts.clear();
  if (v.metaType().id() == QMetaType::QString) {
    texts << v.toString();
    return true;
  }
  if (v.metaType().id() == QMetaType::QStringList) {
    texts = v.toStringList();
    return true;
  }
  if (v.metaType().id() != QMetaType::QVariantList) return false;
  const QVariantList list = v.toList();
  texts.reserve(list.size());
  for (const QVariant& e : list) {
    if (e.metaType().id() != QMetaType::QString) return false;
    texts << e.toString();
  }
  return true;
}

void SimHost::Add(HostEvent e) {
  e.textCount = e.texts.size();
  // textCount keeps the true size even when the stored list is trimmed. Unless keepLongTexts_ is
  // set, a list of more than 2·kKeptEnds texts keeps only its first and last kKeptEnds, and
  // CommandTexts and CommandTextCount see only those.
  if (!keepLongTexts_ && e.texts.size() > 2 * kKeptEnds) e.texts = e.texts.first(kKeptEnds) + e.texts.last(kKeptEnds);
  record_.push_back(std::move(e));
}

// Returns the request id at once; the texts run later, from RunHead. The second parameter is
// ignored. vError decides whether the request's final status is kept in lastErrorStatus_.
int SimHost::CommandPost(const QVariant& v, bool, bool vError) {
  const BusyTime busy(busy_);
  Request r;
  if (!ToTexts(v, r.texts)) {
    // The bad value is recorded before the type mismatch is raised.
    Add({HostEvent::Kind::HostError, 0, {}, 0, "CommandPost needs a command text or an array of texts", v});
    support::Raise(support::kTypeMismatch, "SimHost", "CommandPost needs a command text or an array of texts");
  }
  r.id = nextId_++;
  r.vError = vError;
  Add({HostEvent::Kind::Request, r.id, r.texts, 0, {}, vError});
  queue_.push_back(r);
  ScheduleNext();
  return r.id;
}

void SimHost::ScheduleNext() {
  // Keeps only one request in flight: nothing starts while the timer runs or the head has hung.
  if (queue_.empty() || timer_.isActive() || hung_) return;
  queue_.front().started = true;
  // While the machine works, the host shows the running status, if any.
  if (controller_.Config().statusWhileRunning != 0) controller_.Common().s0 = controller_.Config().statusWhileRunning;
  timer_.start(controller_.Config().latencyMs);
}

// Runs the texts in order and stops at the first hang or failure, leaving the failing status in
// status (kOk otherwise). It returns false only for a hang, and then records no ControllerError.
// An empty list runs nothing, records no event and succeeds.
bool SimHost::ExecuteTexts(const QStringList& texts, int requestId, int& status) {
  const BusyTime busy(busy_);
  status = kOk;
  // One Command event for the request, not one per text: a batch of a
  // million points would otherwise add a million entries. The event shares
  // the request's list when every text ran.
  qsizetype executed = 0;
  CommandOutcome last;
  bool hang = false;
  try {
    for (const QString& text : texts) {
      last = controller_.Execute(text);
      ++executed;
      if (last.hang) {
        hang = true;
        break;
      }
      if (last.status != kOk) {
        status = last.status;
        break;  // the controller stops a batch at its first failure
      }
    }
  } catch (const std::bad_alloc&) {
    // What the request made did not fit in memory: it fails as such, and the
    // command that posted it hears so, rather than waiting for ever.
    last = {kOutOfMemory, QStringLiteral("out of memory while the request ran"), false};
    status = kOutOfMemory;
    controller_.Common().s0 = kOutOfMemory;
    // A bad_alloc before any text finished still counts one text, so the Command and
    // ControllerError events below have a text to name.
    if (executed == 0) executed = 1;
  }
  if (executed > 0) {
    // A QStringList shares its data when copied, so passing texts itself avoids copying the texts.
    Add({HostEvent::Kind::Command, requestId, executed == texts.size() ? texts : texts.first(executed), last.status,
         last.message, {}});
  }
  if (hang) return false;
  if (status != kOk) {
    Add({HostEvent::Kind::ControllerError, requestId, {texts[executed - 1]}, last.status, last.message, {}});
  }
  return true;
}

void SimHost::RunHead() {
  if (queue_.empty()) return;
  // Taken by value, because the head is popped below while r is still needed for the completion.
  const Request r = queue_.front();
  int status = kOk;
  if (!ExecuteTexts(r.texts, r.id, status)) {
    hung_ = true;  // stays at the head until it is aborted
    return;
  }
  queue_.pop_front();
  // Only a request posted with vError leaves its status here; any other request resets it to 0.
  lastErrorStatus_ = r.vError ? status : 0;
  Add({HostEvent::Kind::Completion, r.id, {}, status, {}, {}});
  if (commandObject_ && completer_) {
    try {
      const std::array<QVariant, 1> id{QVariant(r.id)};
      // If a CommandComplete handler posts again, its ScheduleNext starts the timer; the
      // ScheduleNext at the end then finds the timer active and does nothing.
      completer_->GetById(commandCompleteId_, id);
    } catch (const support::RuntimeError& e) {
      Add({HostEvent::Kind::HostError,
           r.id,
           {},
           static_cast<int>(e.Number()),
           "CommandComplete failed: " + QString::fromStdString(e.Description()),
           {}});
    }
  } else {
    Add({HostEvent::Kind::HostError, r.id, {}, 0, "no command object to complete the request", {}});
  }
  // The signal follows the callback, so listeners find the request already off the queue.
  emit requestCompleted(r.id, status);
  ScheduleNext();
}

void SimHost::CommandAbort(int lCmdId) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->id != lCmdId) continue;
    // Aborting the head stops its pending timer and releases a hang; aborting a later request
    // leaves the head untouched.
    if (it == queue_.begin()) {
      timer_.stop();
      hung_ = false;
    }
    queue_.erase(it);
    // Every successful abort sets s0 and lastErrorStatus_ to kAborted, whatever vError was, and no
    // CommandComplete is sent for the aborted request.
    controller_.Common().s0 = kAborted;
    lastErrorStatus_ = kAborted;
    Add({HostEvent::Kind::Abort, lCmdId, {}, kAborted, "aborted", {}});
    ScheduleNext();
    return;
  }
  // An unknown id is only recorded, with status 0; nothing else changes.
  Add({HostEvent::Kind::Abort, lCmdId, {}, 0, "nothing pending under this id", {}});
}

// Unlike CommandAbort, this leaves s0 and lastErrorStatus_ unchanged. The queue is swapped out
// first, so it is already empty while the Abort events are added.
void SimHost::DropPending(const QString& why) {
  timer_.stop();
  hung_ = false;
  std::deque<Request> dropped;
  dropped.swap(queue_);
  for (const Request& r : dropped) Add({HostEvent::Kind::Abort, r.id, {}, kAborted, why, {}});
}

// Aborts the head, which is either waiting on the timer or hung; with an empty queue it only
// records the attempt.
void SimHost::CommandAbortCurrent() {
  if (queue_.empty()) {
    Add({HostEvent::Kind::Abort, 0, {}, 0, "CommandAbortCurrent: nothing running", {}});
    return;
  }
  CommandAbort(queue_.front().id);
}

// Runs the texts at once, outside the queue, under request id 0. No completion is sent,
// lastErrorStatus_ is untouched, and it runs even while the head has hung. Its status shows only
// in the recorded events.
void SimHost::CommandPostPriority(const QVariant& v) {
  QStringList texts;
  if (!ToTexts(v, texts)) {
    Add({HostEvent::Kind::HostError, 0, {}, 0, "CommandPostPriority needs a command text or an array of texts", v});
    support::Raise(support::kTypeMismatch, "SimHost", "CommandPostPriority needs a command text or an array of texts");
  }
  Add({HostEvent::Kind::PriorityPost, 0, texts, 0, {}, {}});
  int status = kOk;
  ExecuteTexts(texts, 0, status);
}

void SimHost::AgentComplete(const QVariant& vAborted) {
  // A missing argument counts as not aborted.
  const bool aborted = vAborted.isValid() && vAborted.toBool();
  ++agentCompleteCount_;
  lastAgentAborted_ = aborted;
  Add({HostEvent::Kind::AgentComplete, 0, {}, 0, {}, aborted});
  emit agentCompleted(aborted);
}

void SimHost::SetInstructionAccumulator(const QVariant& v) {
  const QVariantList list = v.toList();
  // Needs exactly two elements, the first converting to 1 and the second a string. The whole
  // variant is stored, and the string is recorded as the instruction text.
  if (v.metaType().id() != QMetaType::QVariantList || list.size() != 2 || list[0].toInt() != 1 ||
      list[1].metaType().id() != QMetaType::QString) {
    Add({HostEvent::Kind::HostError, 0, {}, 0, "InstructionAccumulator needs the array (1, instruction text)", v});
    support::Raise(support::kTypeMismatch, "SimHost", "InstructionAccumulator needs the array (1, instruction text)");
  }
  instruction_ = v;
  Add({HostEvent::Kind::Instruction, 0, {list[1].toString()}, 0, {}, v});
}

void SimHost::MonitorEventPost(int lType, const QVariant& values) {
  Add({HostEvent::Kind::MonitorEvent, 0, {}, lType, {}, values});
  const QVariantList list = values.toList();
  // Every monitor event is recorded, but only type 16 with eight values whose first is 2 also adds
  // its second, third and fourth values as a point to cloud_.
  if (lType == 16 && list.size() == 8 && list[0].toInt() == 2) {
    cloud_.emplace_back(list[1].toDouble(), list[2].toDouble(), list[3].toDouble());
  }
}

// Joins the stored texts of every Command event in order; trimmed lists contribute only their kept
// ends.
QStringList SimHost::CommandTexts() const {
  QStringList out;
  for (const HostEvent& e : record_) {
    if (e.kind == HostEvent::Kind::Command) out << e.texts;
  }
  return out;
}

qsizetype SimHost::CommandTextCount() const {
  qsizetype n = 0;
  for (const HostEvent& e : record_) {
    if (e.kind == HostEvent::Kind::Command) n += e.texts.size();
  }
  return n;
}

// Includes the head, whether it is waiting, running or hung.
std::vector<int> SimHost::PendingRequests() const {
  std::vector<int> ids;
  for (const Request& r : queue_) ids.push_back(r.id);
  return ids;
}

// Clears only the record and the point cloud; the queue, the counters and lastErrorStatus_ stay.
void SimHost::ClearRecord() {
  record_.clear();
  cloud_.clear();
}

// --- Common data object ---------------------------------------------------

bool SimCommonData::Initialize(const QVariant& process, const QVariant& handle) {
  bool ok = false;
  // toLongLong runs before !ok is tested, so ok is set by the time it is read. The object binds
  // only when the process value equals this process's id and the handle names a living host.
  if (process.toLongLong(&ok) != QCoreApplication::applicationPid() || !ok) return false;
  host_ = SimHost::FromHandle(handle);
  return !host_.isNull();
}

SimHost& SimCommonData::Host() const {
  // Every accessor goes through here, so reading state before a successful Initialize raises
  // kObjectNotSet.
  if (host_.isNull()) support::Raise(support::kObjectNotSet, "OrvexCoreData", "the common data object has no host");
  return *host_;
}

int SimCommonData::s0() const { return Host().Machine().Common().s0; }
// s1 to s3 come from the configured working plane, not from the controller's changing state.
int SimCommonData::s1() const { return Host().Machine().Config().plane[0]; }
int SimCommonData::s2() const { return Host().Machine().Config().plane[1]; }
int SimCommonData::s3() const { return Host().Machine().Config().plane[2]; }
int SimCommonData::s4() const { return Host().Machine().Common().s4; }
int SimCommonData::s5() const { return Host().Machine().Common().s5; }
int SimCommonData::s6() const { return Host().Machine().Common().s6; }
double SimCommonData::s7() const { return Host().Machine().Common().s7; }
double SimCommonData::s8() const { return Host().Machine().Common().s8; }
double SimCommonData::s10() const { return Host().Machine().Common().s10; }

double SimCommonData::s9(int i, int c) const {
  const auto& points = Host().Machine().Common().s9;
  // Reads are bounded by the rows written so far, not by kMaxScanPoints.
  if (i < 0 || static_cast<size_t>(i) >= points.size() || c < 0 || c > 2) {
    support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
  }
  return points[i][c];
}

void SimCommonData::put_s9(int i, int c, double value) {
  // A scan without motion writes its simulated points here, so the table
  // grows to take them (up to the largest pass the machine makes).
  auto& points = Host().Machine().Common().s9;
  if (i < 0 || i >= kMaxScanPoints || c < 0 || c > 2) support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
  // New rows start at zero: writing row 5 into an empty table makes rows 0 to 5, with rows 0 to 4
  // all zero.
  if (static_cast<size_t>(i) >= points.size()) points.resize(i + 1, Vec3::Zero());
  points[i][c] = value;
}

double SimCommonData::s(int k, int j) const {
  // Both indices are checked before the host is reached, so a bad subscript raises even when no
  // host is bound.
  if (k < 0 || k >= CommonState::kRows || j < 0 || j >= CommonState::kColumns) {
    support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
  }
  return Host().Machine().Common().s[k][j];
}

void SimCommonData::put_s(int k, int j, double value) {
  if (k < 0 || k >= CommonState::kRows || j < 0 || j >= CommonState::kColumns) {
    support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
  }
  Host().Machine().Common().s[k][j] = value;
}

// Only 1 (length decimals) and 2 (angle decimals) are valid; any other n raises.
int SimCommonData::S6A(int n) const {
  const SimConfig& c = Host().Machine().Config();
  if (n == 1) return c.decimalsLength;
  if (n == 2) return c.decimalsAngle;
  support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
}

bool SimCommonData::Inches() const { return Host().Machine().Config().inches; }
bool SimCommonData::MpOnline() const { return Host().Machine().Config().online; }
int SimCommonData::ScanDeflectStatus() const { return Host().Machine().Common().scanDeflectStatus; }
bool SimCommonData::TrapScanDeflectStatus() const { return Host().Machine().Common().trapScanDeflectStatus; }
void SimCommonData::SetTrapScanDeflectStatus(bool value) { Host().Machine().Common().trapScanDeflectStatus = value; }

void RegisterCommonData() {
  // Each creation makes a fresh SimCommonData, unbound until Initialize names this process and a
  // host handle.
  host::ObjectFactory::Instance().Register(host::kCommonDataProgId, [] {
    return std::make_shared<host::QObjectLateBound>(std::unique_ptr<QObject>(new SimCommonData));
  });
}

}  // namespace sim
