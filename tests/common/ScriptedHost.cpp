/*
 * Implements the scripted host. The agent reaches it through ScriptedContext, whose methods
 * forward to ScriptedHost through host_, while ScriptedCommonData logs through log_; the
 * constructor wires both before any call. Post records the request text, picks an answer by exact
 * text, then longest prefix, then the default, and schedules Complete on the event loop, inline,
 * after a delay, or never. Complete writes the answer's values into the common data and context
 * objects, then calls the agent's CommandComplete by name, so the agent sees the new values when
 * notified. All record entries go to one log in call order.
 */
#include "common/ScriptedHost.h"

#include <QTimer>
#include <algorithm>

#include "support/RuntimeError.h"

namespace test {
namespace {

// The constructor registers the common data factory under this name, and the destructor
// unregisters the same name.
const char* const kProgId = "OrvexCoreData.OrvexCoreData";

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Booleans print as "True" or "False", and nested lists recurse through RequestText, so a list
// inside a batch is joined with the batch separator.
QString ValueText(const QVariant& v) {
  if (v.metaType().id() == QMetaType::Bool) return BoolText(v.toBool());
  if (v.metaType().id() == QMetaType::QVariantList) return RequestText(v);
  return v.toString();
}

}  // namespace

// A list becomes its items joined with kBatchSeparator, so {"BF", "KD 0.05"} gives "BF | KD 0.05".
// Any other value goes through ValueText. The same text is the key for answer lookup.
QString RequestText(const QVariant& v) {
  if (v.metaType().id() != QMetaType::QVariantList && v.metaType().id() != QMetaType::QStringList) {
    return ValueText(v);
  }
  QStringList parts;
  for (const QVariant& item : v.toList()) parts.append(ValueText(item));
  return parts.join(kBatchSeparator);
}

Answer& Answer::Points(std::vector<std::array<double, 3>> p) {
  // The count is read before p is moved out below.
  s7 = static_cast<double>(p.size());
  points = std::move(p);
  return *this;
}

// --- Common data -------------------------------------------------------------

bool ScriptedCommonData::Initialize(const QVariant&, const QVariant&) {
  ++initializeCalls_;
  if (log_) log_(QStringLiteral("CommonInitialize"));
  return initializeResult_;
}

double ScriptedCommonData::s9(int i, int c) const {
  // A row past the end or a column outside 0..2 raises rather than reading outside points_.
  if (i < 0 || c < 0 || c > 2 || static_cast<size_t>(i) >= points_.size()) {
    support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
  }
  return points_[static_cast<size_t>(i)][static_cast<size_t>(c)];
}

void ScriptedCommonData::put_s9(int i, int c, double v) {
  if (i < 0 || c < 0 || c > 2) support::Raise(support::kSubscriptOutOfRange, "OrvexCoreData");
  // Writes grow the table, zero-filling new rows: put_s9(4, 1, v) on an empty table makes 5 rows.
  // Reads never grow it.
  if (static_cast<size_t>(i) >= points_.size()) points_.resize(static_cast<size_t>(i) + 1);
  points_[static_cast<size_t>(i)][static_cast<size_t>(c)] = v;
}

double ScriptedCommonData::s(int k, int j) const {
  // An unset (k, j) reads as 0.0, and find does not insert it.
  const auto it = table_.find({k, j});
  return it == table_.end() ? 0.0 : it->second;
}

void ScriptedCommonData::put_s(int k, int j, double v) { table_[{k, j}] = v; }

// Only n == 2 selects the angular decimals; every other n gives the linear ones.
int ScriptedCommonData::S6A(int n) const { return n == 2 ? angularDecimals_ : linearDecimals_; }

void ScriptedCommonData::setTrapScanDeflectStatus(bool v) {
  trap_ = v;
  // Every write is recorded, even one that repeats the current value.
  trapWrites_.push_back(v);
  if (log_) log_(QStringLiteral("Trap ") + BoolText(v));
}

// --- Context -----------------------------------------------------------------

int ScriptedContext::CommandPost(const QVariant& v, bool, bool vError) {
  // The middle flag is unused, and the host's long id is narrowed to int.
  return static_cast<int>(host_->Post(v, vError));
}

void ScriptedContext::CommandAbort(int lCmdId) { host_->Abort(lCmdId); }

void ScriptedContext::AgentComplete(bool vAborted) { host_->AgentCompleted(vAborted); }

void ScriptedContext::CommandPostPriority(const QVariant& v) {
  host_->priorityPosts_.append(RequestText(v));
  host_->Record(QStringLiteral("PostPriority ") + RequestText(v));
}

void ScriptedContext::CommandAbortCurrent() {
  ++host_->abortCurrentCalls_;
  host_->Record(QStringLiteral("AbortCurrent"));
}

void ScriptedContext::MonitorEventPost(int lType, const QVariant& values) {
  host_->monitorEvents_.emplace_back(lType, values.toList());
  host_->Record(QStringLiteral("Monitor %1: %2").arg(lType).arg(RequestText(values)));
}

void ScriptedContext::setInstructionAccumulator(const QVariant& v) {
  instruction_ = v;
  host_->instructions_.append(v);
  host_->Record(QStringLiteral("Instruction ") + RequestText(v));
}

// --- Host --------------------------------------------------------------------

ScriptedHost::ScriptedHost() {
  context_.host_ = this;
  common_.log_ = [this](const QString& entry) { Record(entry); };
  // Each factory call wraps the same common_ object, so the host must outlive every object the
  // factory handed out.
  host::ObjectFactory::Instance().Register(
      kProgId, [this]() -> host::LateBoundPtr { return std::make_shared<host::QObjectLateBound>(&common_); });
}

ScriptedHost::~ScriptedHost() { host::ObjectFactory::Instance().Unregister(kProgId); }

Answer& ScriptedHost::On(const QString& text) {
  // Repeated On calls for one text edit the same first answer instead of queueing another.
  auto& answers = exact_[text].answers;
  if (answers.empty()) answers.emplace_back();
  return answers.front();
}

Answer& ScriptedHost::OnAgain(const QString& text) {
  auto& answers = exact_[text].answers;
  answers.emplace_back();
  return answers.back();
}

Answer& ScriptedHost::OnPrefix(const QString& prefix) {
  auto& answers = prefix_[prefix].answers;
  if (answers.empty()) answers.emplace_back();
  return answers.front();
}

Answer& ScriptedHost::OnPrefixAgain(const QString& prefix) {
  auto& answers = prefix_[prefix].answers;
  answers.emplace_back();
  return answers.back();
}

void ScriptedHost::SetAgent(QObject* agent) { agent_ = agent; }

Answer ScriptedHost::TakeAnswer(const QString& text) {
  // The last queued answer is copied, not popped, so it repeats for every later post.
  auto take = [](Rule& rule) {
    Answer answer = rule.answers.front();
    if (rule.answers.size() > 1) rule.answers.pop_front();
    return answer;
  };
  if (auto it = exact_.find(text); it != exact_.end() && !it->second.answers.empty()) return take(it->second);
  Rule* best = nullptr;
  qsizetype bestLength = -1;
  for (auto& [prefix, rule] : prefix_) {
    // Among prefixes the longest wins: with "V" and "VM " scripted, "VM 3" takes the "VM " rule.
    // Rules with no answers are skipped.
    if (text.startsWith(prefix) && prefix.size() > bestLength && !rule.answers.empty()) {
      best = &rule;
      bestLength = prefix.size();
    }
  }
  // The default is returned as a copy, so it is never consumed.
  return best != nullptr ? take(*best) : default_;
}

long ScriptedHost::Post(const QVariant& v, bool vError) {
  const QString text = RequestText(v);
  const long id = nextId_++;
  // The request is recorded, and it uses an id and an answer, before failPost raises, so a refused
  // post still shows in Posted() and Log().
  posted_.append(text);
  errorFlags_.push_back(vError);
  Record(QStringLiteral("Post %1: %2").arg(id).arg(text));
  Answer answer = TakeAnswer(text);
  if (answer.failPost) support::Raise(440, "ScriptedHost", "The host refused the command " + text.toStdString());
  if (answer.s0WhileWaiting) common_.s0_ = static_cast<int>(*answer.s0WhileWaiting);
  // The entry is pushed before any completion, so Inside completion finds it.
  pending_.push_back({id, answer});
  // This timer is queued before the zero-delay Async completion timer, so whileWaiting runs first.
  if (answer.whileWaiting) QTimer::singleShot(0, &context_, [fn = answer.whileWaiting] { fn(); });
  switch (answer.completion) {
    case Completion::Async:
      QTimer::singleShot(0, &context_, [this, id] { Complete(id); });
      break;
    case Completion::Late:
      QTimer::singleShot(answer.delayMs, &context_, [this, id] { Complete(id); });
      break;
    case Completion::Inside:
      Complete(id);
      break;
    case Completion::Never:
      break;
  }
  return id;
}

void ScriptedHost::Complete(long id) {
  const auto it = std::find_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; });
  if (it == pending_.end()) return;  // aborted, or already completed
  // Copied before erase, since erase invalidates the iterator.
  const Answer answer = it->answer;
  pending_.erase(it);
  if (answer.s0) common_.s0_ = static_cast<int>(*answer.s0);
  if (answer.s1) common_.s1_ = static_cast<int>(*answer.s1);
  if (answer.s2) common_.s2_ = static_cast<int>(*answer.s2);
  if (answer.s3) common_.s3_ = static_cast<int>(*answer.s3);
  if (answer.s4) common_.s4_ = static_cast<int>(*answer.s4);
  if (answer.s5) common_.s5_ = static_cast<int>(*answer.s5);
  if (answer.s6) common_.s6_ = static_cast<int>(*answer.s6);
  if (answer.s7) common_.s7_ = *answer.s7;
  if (answer.s8) common_.s8_ = *answer.s8;
  if (answer.s10) common_.s10_ = *answer.s10;
  if (answer.lastErrorStatus) context_.lastErrorStatus_ = static_cast<int>(*answer.lastErrorStatus);
  if (answer.scanDeflectStatus) common_.scanDeflectStatus_ = *answer.scanDeflectStatus;
  if (answer.points) common_.points_ = *answer.points;
  // Scripted s entries merge into the table, while points replaces the whole s9 table.
  for (const auto& [key, value] : answer.s) common_.table_[key] = value;
  if (answer.atCompletion) answer.atCompletion();
  Record(QStringLiteral("Complete %1").arg(id));
  // Skipped once the agent object is destroyed, because the QPointer is then null.
  if (agent_) host::QObjectLateBound(agent_.data()).Call("CommandComplete", {QVariant::fromValue<int>(id)});
}

void ScriptedHost::CompletePending() {
  std::vector<long> ids;
  // The ids are copied first, since Complete erases from pending_ and the agent's CommandComplete
  // may post more. Commands posted during this loop are not completed by it.
  for (const Pending& p : pending_) ids.push_back(p.id);
  for (long id : ids) Complete(id);
}

void ScriptedHost::Abort(long id) {
  aborts_.push_back(id);
  Record(QStringLiteral("Abort %1").arg(id));
  if (abortFails_) support::Raise(440, "ScriptedHost", "The host could not abort the command");
  // With completeAfterAbort_ set, the entry stays, so its scheduled completion still fires.
  // Otherwise the pending Complete timer later finds nothing and returns.
  if (completeAfterAbort_) return;
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; }),
                 pending_.end());
}

void ScriptedHost::AgentCompleted(bool aborted) {
  agentCompletes_.push_back(aborted);
  Record(QStringLiteral("AgentComplete ") + BoolText(aborted));
  if (agentCompleteFails_) support::Raise(440, "ScriptedHost", "The host refused AgentComplete");
  if (terminateOnAgentComplete_) {
    // Terminate is deferred to the next turn so AgentComplete returns first, and it is skipped if
    // the agent is gone.
    QTimer::singleShot(0, &context_, [this] {
      if (!agent_) return;
      Record(QStringLiteral("Terminate"));
      host::QObjectLateBound(agent_.data()).Call("Terminate");
    });
  }
}

std::vector<long> ScriptedHost::PendingIds() const {
  std::vector<long> ids;
  for (const Pending& p : pending_) ids.push_back(p.id);
  return ids;
}

QStringList ScriptedHost::LogOf(const QString& prefix) const {
  QStringList entries;
  for (const QString& entry : log_) {
    if (entry.startsWith(prefix)) entries.append(entry);
  }
  return entries;
}

// The script, pending commands, nextId_ and common data values are kept, so ids keep counting
// after a clear.
void ScriptedHost::ClearRecord() {
  posted_.clear();
  errorFlags_.clear();
  log_.clear();
  aborts_.clear();
  agentCompletes_.clear();
  instructions_.clear();
  monitorEvents_.clear();
  priorityPosts_.clear();
  abortCurrentCalls_ = 0;
  common_.trapWrites_.clear();
}

}  // namespace test
