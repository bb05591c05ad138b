/*
 * Connects the agent to the host over D-Bus, or through a direct FrameSocket while one is open.
 * HostLink carries every call. BusHostContext maps late-bound member calls on the context object
 * onto host methods, and BusCommonData does the same for the common data object. Both share one
 * HostAnswers, which caches the scalars the host last answered, the point table s9, the result
 * table s, and a queue of writes. LetById queues writes, and Flush sends them in one Write call
 * before any call whose outcome depends on them, and again on destruction. A serial in HostAnswers
 * voids completions of a post that a later post or abort has replaced.
 */
#include "host/BusBackend.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QtEndian>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "host/BusNames.h"
#include "host/BusValue.h"
#include "host/CommonData.h"
#include "support/RuntimeError.h"

namespace host::bus {
namespace {

const char* const kContextSource = "HostContext";
const char* const kCommonSource = "OrvexCoreData";

// A host call made while the agent waits must not hang it for ever when the
// host stops answering.
constexpr int kCallTimeoutMs = 60000;

// Calls method of interface on the host; raises the host's error, or 462
// when the host is gone.
QDBusMessage CallHost(const HostLink& host, const QString& path, const char* interface, const QString& method,
                      const QVariantList& args, const char* source) {
  // An error reply or a timed-out call is thrown as the RuntimeError that ErrorOfReply builds from
  // the reply.
  const QDBusMessage reply = host.Call(path, interface, method, args, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) throw ErrorOfReply(reply, source);
  return reply;
}

// FromBus first turns bus types into plain variants, so toMap can read the result as a
// QVariantMap.
QVariantMap MapOf(const QVariant& v) {
  const QVariant plain = FromBus(v);
  return plain.toMap();
}

// Takes either a raw QDBusArgument, as received, or an already converted QList<double>. Any other
// type gives an empty vector, which FetchTables then checks against sRows * sColumns.
std::vector<double> DoublesOf(const QVariant& v) {
  std::vector<double> out;
  if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
    const QList<double> list = qdbus_cast<QList<double>>(v.value<QDBusArgument>());
    out.assign(list.begin(), list.end());
  } else if (v.metaType() == QMetaType::fromType<QList<double>>()) {
    const QList<double> list = v.value<QList<double>>();
    out.assign(list.begin(), list.end());
  }
  return out;
}

// The points of a table: a memory file from the host holding exactly count
// points (IEEE doubles in little-endian byte order). Only a regular file of
// that size is read, so a peer cannot make the agent block on a pipe or read
// without end.
std::vector<double> PointsOf(const QVariant& v, std::size_t count) {
  const QDBusUnixFileDescriptor file = v.value<QDBusUnixFileDescriptor>();
  const int fd = file.fileDescriptor();
  struct stat st {};
  // Three doubles per point: 100 points are 2400 bytes.
  const std::size_t bytes = count * 3 * sizeof(double);
  // A negative descriptor, a failed fstat, a non-regular file or the wrong size each raise the
  // type-mismatch error before anything is read.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != bytes) {
    support::Raise(support::kTypeMismatch, kCommonSource, "the host's point table is malformed");
  }
  std::vector<double> out(count * 3);
  char* into = reinterpret_cast<char*>(out.data());
  for (std::size_t at = 0; at < bytes;) {
    // pread at an explicit offset, looping until every byte has arrived. EINTR retries; an early
    // end (0) or any other error raises.
    const ssize_t r = ::pread(fd, into + at, bytes - at, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) support::Raise(support::kTypeMismatch, kCommonSource, "the host's point table is malformed");
    at += static_cast<std::size_t>(r);
  }
  // On little-endian builds the branch is discarded at compile time; elsewhere each double is
  // byte-swapped.
  if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
    for (double& d : out) d = qFromLittleEndian<double>(&d);
  }
  return out;
}

void Flush(const HostLink& host, HostAnswers& answers) {
  // Nothing is sent until writes are queued and Initialize has set commonPath.
  if (answers.writeMembers.isEmpty() || answers.commonPath.isEmpty()) return;
  QVariantList values;
  values.reserve(answers.writeValues.size());
  for (const QVariant& v : answers.writeValues) values << QVariant::fromValue(ToBus(v));
  // writeMembers, writeFirst, writeSecond and writeValues are parallel lists: entry k sets member
  // k at indices (first k, second k) to value k.
  const QVariantList args{answers.writeMembers, QVariant::fromValue(answers.writeFirst),
                          QVariant::fromValue(answers.writeSecond), QVariant(values)};
  // The queue is emptied before the call, so if Write fails, its error reaches the caller and the
  // batch is not queued again.
  answers.writeMembers.clear();
  answers.writeFirst.clear();
  answers.writeSecond.clear();
  answers.writeValues.clear();
  CallHost(host, answers.commonPath, kCommonDataInterface, QStringLiteral("Write"), args, kCommonSource);
}

QVariant Plain(const QDBusMessage& reply) {
  // The first reply argument as a plain variant; an invalid QVariant when the reply has none.
  return reply.arguments().isEmpty() ? QVariant() : FromBus(reply.arguments().first());
}

// Callers pass only k below args.size(). A non-Int value goes through toInt, and one with no
// integer conversion raises the type-mismatch error.
int IndexOf(std::span<const QVariant> args, std::size_t k) {
  // The wrappers hand indices as 32-bit numbers: read them without a conversion.
  if (args[k].metaType().id() == QMetaType::Int) return *static_cast<const int*>(args[k].constData());
  bool ok = false;
  const int i = args[k].toInt(&ok);
  if (!ok) support::Raise(support::kTypeMismatch, kCommonSource);
  return i;
}

}  // namespace

// --- The road to the host -----------------------------------------------------

HostLink::HostLink(QDBusConnection bus, QString name) : bus_(std::move(bus)), name_(std::move(name)) {}

void HostLink::SetDirect(std::shared_ptr<FrameSocket> direct) { direct_ = std::move(direct); }

void HostLink::DropDirect() { direct_.reset(); }

// The direct socket is used only while it is open; otherwise every call goes over the bus.
bool HostLink::Direct() const { return direct_ && direct_->IsOpen(); }

QDBusMessage HostLink::Call(const QString& path, const char* interface, const QString& method,
                            const QVariantList& args, int timeoutMs) const {
  if (Direct()) {
    // Hold the socket: a call that arrives meanwhile may drop the link's hold.
    const std::shared_ptr<FrameSocket> direct = direct_;
    QDBusMessage reply = direct->Call(path, QLatin1String(interface), method, args, timeoutMs);
    // A socket the peer has closed carried nothing: the bus takes the call.
    if (reply.errorName() != QLatin1String(kNotSentName)) return reply;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(name_, path, QLatin1String(interface), method);
  // The bus will not start a service to answer, so name_ must already be present on the bus.
  call.setAutoStartService(false);
  call.setArguments(args);
  // Blocks until the reply arrives or timeoutMs passes.
  return bus_.call(call, QDBus::Block, timeoutMs);
}

// --- Answers ------------------------------------------------------------------

void HostAnswers::Complete(const QVariantMap& answers) {
  // Replaces every scalar and marks the tables stale, so the next table read fetches them again.
  scalars_ = answers;
  tablesValid = false;
}

void HostAnswers::Posted(const QVariantMap& running) {
  scalars_ = running;
  tablesValid = false;
}

void HostAnswers::Update(const QVariantMap& changes) {
  // Merges changes key by key and leaves the tables valid.
  for (auto it = changes.begin(); it != changes.end(); ++it) scalars_.insert(it.key(), it.value());
}

void HostAnswers::Forget() {
  scalars_.clear();
  tablesValid = false;
}

void HostAnswers::PostFailed(long number) {
  // A number of 0 becomes kInvalidCall, so the stored status still reads as a failure; it is
  // stored under both "s0" and "LastErrorStatus".
  const int status = number != 0 ? static_cast<int>(number) : static_cast<int>(support::kInvalidCall);
  scalars_ = {{QStringLiteral("s0"), status}, {QStringLiteral("LastErrorStatus"), status}};
  tablesValid = false;
}

bool HostAnswers::Lookup(const QString& key, QVariant& value) const {
  const auto it = scalars_.constFind(key);
  if (it == scalars_.constEnd()) return false;
  value = it.value();
  return true;
}

QVariant BindCommonDataProcess(std::shared_ptr<HostLink> creator, std::shared_ptr<HostAnswers> answers,
                               const QVariant& answer) {
  // Packs the creator's link, the shared answers and the host's reply into the CommonDataBinding
  // that BusCommonData::Initialize accepts.
  return QVariant::fromValue(CommonDataBinding{std::move(creator), std::move(answers), answer});
}

// --- Context ------------------------------------------------------------------

BusHostContext::BusHostContext(std::shared_ptr<HostLink> host, QString path, std::shared_ptr<HostAnswers> answers,
                               Completer completer)
    : host_(std::move(host)),
      path_(std::move(path)),
      answers_(std::move(answers)),
      completer_(std::move(completer)) {}

// Ids are indices into names_, added on first use. The same name always maps to the same id, and
// names are never removed, so an id stays valid for the object's life.
DispId BusHostContext::IdOfName(const QString& member) {
  const qsizetype at = names_.indexOf(member);
  if (at >= 0) return static_cast<DispId>(at);
  names_ << member;
  return static_cast<DispId>(names_.size() - 1);
}

QVariant BusHostContext::GetById(DispId id, std::span<const QVariant> args) {
  if (id < 0 || id >= names_.size()) support::Raise(support::kMemberNotSupported, kContextSource);
  const QString& name = names_[id];
  QVariantList list;
  for (const QVariant& a : args) list << a;

  if (name == QLatin1String("CommandPost")) {
    // The host must see what the scan wrote before it runs the command.
    Flush(*host_, *answers_);
    // Exactly three arguments: the command, sent through ToBus, then two flags read with toBool.
    // Any other count raises error 450.
    if (list.size() != 3) support::Raise(450, kContextSource, "Wrong number of arguments");
    const QVariantList call{QVariant::fromValue(ToBus(list[0])), list[1].toBool(), list[2].toBool()};
    // Raised before the call; the queued completion compares against it, so an abort or a later
    // post in between voids it.
    const unsigned serial = ++answers_->serial;
    QDBusMessage reply;
    try {
      reply = CallHost(*host_, path_, kContextInterface, name, call, kContextSource);
    } catch (const support::RuntimeError& e) {
      // The command never ran: what the last one answered must not be read
      // as its outcome.
      answers_->PostFailed(e.Number());
      throw;
    }
    const QVariantList out = reply.arguments();
    // The second output is the running-status map. "Completed" and "Answers" are taken out of it
    // before it is stored, so the cached scalars hold only the status.
    QVariantMap running = out.size() > 1 ? MapOf(out[1]) : QVariantMap();
    const QVariant id = out.isEmpty() ? QVariant() : FromBus(out[0]);
    const bool completed = running.take(QStringLiteral("Completed")).toBool();
    const QVariantMap final = running.take(QStringLiteral("Answers")).toMap();
    answers_->Posted(running);
    if (completed && completer_) {
      // The request ran before the host answered: its completion came along.
      // The wait sees the running status first and then the completion, as
      // when the completion comes as a message of its own.
      const int lCmdId = id.toInt();
      // Queued on the application object, so it runs only after this call has returned and the
      // caller has seen the running status.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [answers = answers_, completer = completer_, serial, final, lCmdId] {
            if (answers->serial != serial) return;  // aborted, or a later post
            answers->Complete(final);
            completer(lCmdId);
          },
          Qt::QueuedConnection);
    }
    return id;
  }
  // Served from the cache when held; without a cached value, or with arguments, it goes to the
  // host.
  if (name == QLatin1String("LastErrorStatus") && args.empty()) {
    QVariant held;
    if (answers_->Lookup(name, held)) return held;
  }
  QVariantList call;
  if (name == QLatin1String("CommandAbort") || name == QLatin1String("CommandAbortCurrent") ||
      name == QLatin1String("CommandPostPriority")) {
    // The host's state after these is not what the last answers said, and a
    // completion that came with the post's answer is void.
    Flush(*host_, *answers_);
    // The cached answers are dropped and the serial is raised, so the next reads go to the host
    // and a pending completion is ignored.
    answers_->Forget();
    ++answers_->serial;
  }
  // Each member has its own argument shape: CommandAbort takes an int, AgentComplete a bool,
  // MonitorEventPost an int and a value, CommandPostPriority one value. Every other member sends
  // all its arguments through ToBus.
  if (name == QLatin1String("CommandAbort")) {
    call << QVariant::fromValue<int>(list.value(0).toInt());
  } else if (name == QLatin1String("AgentComplete")) {
    call << list.value(0).toBool();
  } else if (name == QLatin1String("MonitorEventPost")) {
    call << QVariant::fromValue<int>(list.value(0).toInt()) << QVariant::fromValue(ToBus(list.value(1)));
  } else if (name == QLatin1String("CommandPostPriority")) {
    call << QVariant::fromValue(ToBus(list.value(0)));
  } else {
    for (const QVariant& a : list) call << QVariant::fromValue(ToBus(a));
  }
  const QVariant answer = Plain(CallHost(*host_, path_, kContextInterface, name, call, kContextSource));
  // Where the common data object lives is bound to this object's creator.
  if (name == QLatin1String("CommonDataProcess")) return BindCommonDataProcess(host_, answers_, answer);
  return answer;
}

void BusHostContext::LetById(DispId id, const QVariant& value, std::span<const QVariant> args) {
  // Only arguments without indices; the host method is "Set" followed by the member name, so
  // member X calls SetX.
  if (id < 0 || id >= names_.size() || !args.empty()) support::Raise(support::kMemberNotSupported, kContextSource);
  CallHost(*host_, path_, kContextInterface, QStringLiteral("Set") + names_[id], {QVariant::fromValue(ToBus(value))},
           kContextSource);
}

// --- Common data --------------------------------------------------------------

BusCommonData::~BusCommonData() {
  // What the scan wrote last still reaches the host.
  if (answers_ && host_) {
    // A destructor must not throw, so a failed final flush is dropped.
    try {
      Flush(*host_, *answers_);
    } catch (...) {
    }
  }
}

DispId BusCommonData::IdOfName(const QString& member) {
  const qsizetype at = names_.indexOf(member);
  if (at >= 0) return static_cast<DispId>(at);
  names_ << member;
  const DispId id = static_cast<DispId>(names_.size() - 1);
  // Remembering the id of s9 lets GetById serve point reads without comparing names.
  if (member == QLatin1String("s9")) s9Id_ = id;
  return id;
}

bool BusCommonData::Initialize(const QVariant& process, const QVariant& handle) {
  // Only the command object's own creator is ever called: its context must
  // name the creator's unique bus name, as a text, and a well-formed object
  // path.
  if (process.metaType() != QMetaType::fromType<CommonDataBinding>()) return false;
  const CommonDataBinding binding = process.value<CommonDataBinding>();
  if (!binding.answers || !binding.creator || binding.answer.metaType().id() != QMetaType::QString) return false;
  const QString name = binding.answer.toString();
  // A D-Bus unique name begins with ':', and the name must be the creator's own, so only the
  // creator's connection is ever called.
  if (name != binding.creator->Name() || !name.startsWith(QLatin1Char(':'))) return false;
  if (handle.metaType().id() != QMetaType::QString) return false;
  const QString path = handle.toString();
  // The path must start with '/' and come back unchanged from QDBusObjectPath.
  if (!path.startsWith(QLatin1Char('/')) || QDBusObjectPath(path).path() != path) return false;
  try {
    // The fields are assigned only after Answers succeeds, so a failed call leaves the object
    // unbound and returns false.
    const QDBusMessage reply =
        CallHost(*binding.creator, path, kCommonDataInterface, QStringLiteral("Answers"), {}, kCommonSource);
    host_ = binding.creator;
    path_ = path;
    answers_ = binding.answers;
    // Setting commonPath lets Flush reach this object from then on.
    answers_->commonPath = path;
    answers_->Complete(reply.arguments().isEmpty() ? QVariantMap() : MapOf(reply.arguments().first()));
    return true;
  } catch (const support::RuntimeError&) {
    return false;
  }
}

void BusCommonData::FetchTables() {
  // While the held tables are valid, no host call is made. Otherwise the queued writes are flushed
  // first, so the host's tables include them.
  if (answers_->tablesValid) return;
  Flush(*host_, *answers_);
  std::vector<double> points;
  int total = 0;
  do {
    // first counts the points already held. For a total of 5 and pages of 2, the calls ask from 0,
    // 2 and 4 and receive 2, 2 and 1 points.
    const int first = static_cast<int>(points.size() / 3);
    const QDBusMessage reply = CallHost(*host_, path_, kCommonDataInterface, QStringLiteral("Tables"),
                                        {first, kPointsPerCall}, kCommonSource);
    const QVariantList out = reply.arguments();
    // Five outputs: the point total, the point file, the rows and columns of s, and the values of
    // s.
    if (out.size() != 5) support::Raise(support::kTypeMismatch, kCommonSource, "the host's tables are malformed");
    total = out[0].toInt();
    // first > total means the host's count has dropped below what was already fetched.
    if (total < 0 || first > total) support::Raise(support::kTypeMismatch, kCommonSource, "the host's point table is malformed");
    const std::size_t expected = static_cast<std::size_t>(std::min(total - first, kPointsPerCall));
    std::vector<double> chunk = PointsOf(out[1], expected);
    // The result table is taken from the first reply only.
    if (first == 0) {
      answers_->sRows = out[2].toInt();
      answers_->sColumns = out[3].toInt();
      answers_->s = DoublesOf(out[4]);
    }
    // An empty page ends the loop, which also covers a total of 0.
    if (chunk.empty()) break;
    if (points.empty()) {
      points = std::move(chunk);
    } else {
      points.insert(points.end(), chunk.begin(), chunk.end());
    }
  } while (static_cast<int>(points.size() / 3) < total);
  answers_->points = std::move(points);
  // Checked after points is replaced; tablesValid stays false on failure, so the next read fetches
  // again.
  if (answers_->s.size() != static_cast<std::size_t>(answers_->sRows) * static_cast<std::size_t>(answers_->sColumns)) {
    support::Raise(support::kTypeMismatch, kCommonSource, "the host's result table is malformed");
  }
  answers_->tablesValid = true;
}

// s9 holds 3 values per row; s is row-major with sColumns, so with 4 columns, (2, 1) is element 9.
double BusCommonData::TableValue(bool pointTable, std::span<const QVariant> args) {
  FetchTables();
  const int i = IndexOf(args, 0);
  const int j = IndexOf(args, 1);
  if (pointTable) {
    if (i < 0 || j < 0 || j > 2 || static_cast<std::size_t>(i) >= answers_->points.size() / 3)
      support::Raise(support::kSubscriptOutOfRange, kCommonSource);
    return answers_->points[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(j)];
  }
  if (i < 0 || j < 0 || i >= answers_->sRows || j >= answers_->sColumns)
    support::Raise(support::kSubscriptOutOfRange, kCommonSource);
  return answers_->s[static_cast<std::size_t>(i) * static_cast<std::size_t>(answers_->sColumns) +
                     static_cast<std::size_t>(j)];
}

QVariant BusCommonData::Live(const QString& member, std::span<const QVariant> args) {
  // Flushed first, so the host answers with what the scan has written.
  Flush(*host_, *answers_);
  QList<int> index;
  for (std::size_t k = 0; k < args.size(); ++k) index << IndexOf(args, k);
  return Plain(CallHost(*host_, path_, kCommonDataInterface, QStringLiteral("Get"), {member, QVariant::fromValue(index)},
                        kCommonSource));
}

QVariant BusCommonData::GetById(DispId id, std::span<const QVariant> args) {
  // A scan reads the point table a coordinate at a time: straight to the held table.
  if (id == s9Id_ && args.size() == 2 && answers_ && answers_->tablesValid) {
    const int i = IndexOf(args, 0);
    const int c = IndexOf(args, 1);
    const std::size_t at = static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(c);
    if (i >= 0 && c >= 0 && c <= 2 && at < answers_->points.size()) return answers_->points[at];
  }
  if (id < 0 || id >= names_.size()) support::Raise(support::kMemberNotSupported, kCommonSource);
  const QString& name = names_[id];
  if (name == QLatin1String("Initialize")) {
    if (args.size() != 2) support::Raise(450, kCommonSource, "Wrong number of arguments");
    // The bool result of Initialize becomes the reply variant.
    return Initialize(args[0], args[1]);
  }
  // answers_ stays null until Initialize succeeds.
  if (!answers_) support::Raise(support::kObjectNotSet, kCommonSource, "the common data object has no host");
  if (args.size() == 2 && (name == QLatin1String("s9") || name == QLatin1String("s")))
    return TableValue(name == QLatin1String("s9"), args);
  QString key = name;
  // One index forms a cache key such as "s0", the form PostFailed stores. Two indices, or a key
  // not in the cache, go to the host.
  if (args.size() == 1) key += QString::number(IndexOf(args, 0));
  QVariant held;
  if (args.size() <= 1 && answers_->Lookup(key, held)) return held;
  return Live(name, args);
}

void BusCommonData::LetById(DispId id, const QVariant& value, std::span<const QVariant> args) {
  if (id < 0 || id >= names_.size()) support::Raise(support::kMemberNotSupported, kCommonSource);
  if (!answers_) support::Raise(support::kObjectNotSet, kCommonSource, "the common data object has no host");
  const QString& name = names_[id];
  // Scalar writes send indices 0 and 0; exactly one index raises error 450.
  int first = 0, second = 0;
  if (args.size() == 2) {
    first = IndexOf(args, 0);
    second = IndexOf(args, 1);
  } else if (!args.empty()) {
    support::Raise(450, kCommonSource, "Wrong number of arguments");
  }
  if (args.size() == 2 && (name == QLatin1String("s9") || name == QLatin1String("s"))) {
    // The held table takes the value at once, so that the scan reads back
    // what it wrote; the host gets it with the next flush.
    FetchTables();
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok) support::Raise(support::kTypeMismatch, kCommonSource);
    if (name == QLatin1String("s9")) {
      if (first < 0 || second < 0 || second > 2) support::Raise(support::kSubscriptOutOfRange, kCommonSource);
      const std::size_t need = (static_cast<std::size_t>(first) + 1) * 3;
      // s9 grows on a write past its end, filled with zeros: writing row 5 into a 3-row table
      // leaves 6 rows.
      if (answers_->points.size() < need) answers_->points.resize(need, 0.0);
      answers_->points[static_cast<std::size_t>(first) * 3 + static_cast<std::size_t>(second)] = d;
    } else {
      // s never grows: its size is fixed by the host's rows and columns.
      if (first < 0 || second < 0 || first >= answers_->sRows || second >= answers_->sColumns)
        support::Raise(support::kSubscriptOutOfRange, kCommonSource);
      answers_->s[static_cast<std::size_t>(first) * static_cast<std::size_t>(answers_->sColumns) +
                  static_cast<std::size_t>(second)] = d;
    }
  } else if (args.empty()) {
    answers_->Update({{name, value}});
  }
  // Every write is queued, including indexed writes to other members, which touch no cache.
  answers_->writeMembers << name;
  answers_->writeFirst << first;
  answers_->writeSecond << second;
  answers_->writeValues << value;
}

void RegisterBusCommonData() {
  // Each creation through the factory gives a new, unbound BusCommonData that must be initialised.
  ObjectFactory::Instance().Register(kCommonDataProgId, []() -> LateBoundPtr { return std::make_shared<BusCommonData>(); });
}

}  // namespace host::bus
