/*
 * Reads point files as bounded regular files, parses each non-blank line as three comma-separated
 * numbers, and turns the points into Vec3 values. It also folds a host event record into counts,
 * executed passes and event lines, and formats lengths, axis names and JSON values for reports.
 * ReadPointFile depends on ReadRegularFile for the bytes and on TrimmedView and ParsePointNumber
 * for each field.
 */
#include "apps/FeatureReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace apps {

namespace {

// The whole of a regular file, refusing anything else and anything larger
// than the bound. Opening without following a link and without blocking on a
// pipe means that nothing planted at the name is read or waited for.
QString ReadRegularFile(const QString& path, QByteArray& data) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved because building the message may change it.
    const int e = errno;
    if (e == ELOOP) return QString("cannot read %1: it is a symbolic link, not a point file").arg(path);
    return QString("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(e)));
  }
  struct stat st{};
  QString error;
  // fstat on the open descriptor checks the object actually opened, not whatever the name points
  // to afterwards.
  if (::fstat(fd, &st) != 0) {
    error = QString("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  } else if (!S_ISREG(st.st_mode)) {
    error = QString("cannot read %1: not a regular file").arg(path);
  } else if (st.st_size > kMaxPointFileBytes) {
    error = QString("cannot read %1: %2 bytes, more than a point file of %3 bytes may hold")
                .arg(path)
                .arg(qint64(st.st_size))
                .arg(kMaxPointFileBytes);
  } else {
    // The file may grow while it is read: never take more than the bound.
    data.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    char extra[4096];
    // The buffer is filled up to the size fstat saw, then further reads go to a side buffer and
    // are appended only while the bound holds. Example: a file of 1000 bytes that grows by 500
    // fills 1000, then appends 500, then a read of 0 ends the loop with 1500.
    for (;;) {
      ssize_t n;
      if (got < data.size())
        n = ::read(fd, data.data() + got, std::size_t(data.size() - got));
      else
        n = ::read(fd, extra, sizeof extra);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = QString("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        break;
      }
      // End of file; if the file shrank, got stays below the size and the truncate below drops the
      // unfilled tail.
      if (n == 0) break;
      if (got < data.size()) {
        got += n;
      } else if (data.size() + n > kMaxPointFileBytes) {
        error = QString("cannot read %1: it grew beyond %2 bytes while it was read").arg(path).arg(kMaxPointFileBytes);
        break;
      } else {
        data.append(extra, n);
        got += n;
      }
    }
    data.truncate(got);
  }
  ::close(fd);
  // An empty string means success.
  return error;
}

}  // namespace

namespace {

// The six characters the C locale counts as space.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimmedView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One number of a point line, as the C locale reads it (a leading + allowed).
bool ParsePointNumber(std::string_view text, double& value) {
  // from_chars skips no space and takes no leading plus, so both are stripped here: " +1.5 " gives
  // 1.5, while "+" or "1.5x" is refused.
  text = TrimmedView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Lines are parsed in place: a scan of a million points gives a file of
// 60 MB, read twice by a report.
PointFile ReadPointFile(const QString& path) {
  PointFile result;
  QByteArray data;
  result.error = ReadRegularFile(path, data);
  if (!result.error.isEmpty()) return result;
  // One more than the count of newlines bounds the number of lines, so the vector never grows
  // while it is filled.
  result.points.reserve(static_cast<std::size_t>(data.count('\n')) + 1);
  const std::string_view all(data.constData(), static_cast<std::size_t>(data.size()));
  // Blank lines are counted too, so lineNo is the file's own line number in an error.
  int lineNo = 0;
  std::size_t from = 0;
  while (from < all.size()) {
    std::size_t end = all.find('\n', from);
    if (end == std::string_view::npos) end = all.size();
    ++lineNo;
    const std::string_view line = TrimmedView(all.substr(from, end - from));
    // At a last line without a newline, end is the size and from passes it, ending the loop.
    from = end + 1;
    if (line.empty()) continue;
    Point3 p{};
    const std::size_t c1 = line.find(',');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
    // Exactly two commas: "1, 2 ,3" splits at 1 and 5 into "1", " 2 " and "3", while "1,2,3,4" is
    // refused.
    const bool ok = c2 != std::string_view::npos && line.find(',', c2 + 1) == std::string_view::npos &&
                    ParsePointNumber(line.substr(0, c1), p[0]) &&
                    ParsePointNumber(line.substr(c1 + 1, c2 - c1 - 1), p[1]) && ParsePointNumber(line.substr(c2 + 1), p[2]);
    if (!ok) {
      const QString text = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
      result.error = QString("%1:%2: not a point: %3").arg(path).arg(lineNo).arg(text.left(80));
      // The list is cleared so a failed read never returns part of the file.
      result.points.clear();
      return result;
    }
    result.points.push_back(p);
  }
  return result;
}

std::vector<Fits::Vec3> ToVectors(const std::vector<Point3>& points) {
  std::vector<Fits::Vec3> v;
  v.reserve(points.size());
  for (const Point3& p : points) v.emplace_back(p[0], p[1], p[2]);
  return v;
}

// Counts requests and completions, gathers passes and removed outliers from executed texts, keeps
// the first controller refusal as the headline and lists the other notable events in record order.
// Each pending id adds a line for every request event carrying that id.
HostSummary SummariseHost(const std::vector<sim::HostEvent>& record, const std::vector<int>& pending) {
  using sim::HostEvent;
  HostSummary s;
  for (const HostEvent& e : record) {
    switch (e.kind) {
      case HostEvent::Kind::Request:
        ++s.requests;
        break;
      case HostEvent::Kind::Command:
        // One entry holds the texts a request executed; its status is the last one's.
        s.commandTexts += static_cast<int>(e.texts.size());
        for (qsizetype k = 0; k < e.texts.size(); ++k) {
          const QString& text = e.texts[k];
          // Example: an entry of three texts with status 5 records 0, 0 and 5.
          const int status = k + 1 == e.texts.size() ? e.status : 0;
          if (text.startsWith("CQ ") || text.startsWith("TM ") || text.startsWith("AS ")) s.passes.push_back({text, status});
          if (text.startsWith("UM ")) ++s.outliersRemoved;
        }
        break;
      case HostEvent::Kind::Completion:
        ++s.completed;
        break;
      case HostEvent::Kind::ControllerError:
        if (s.refused.isEmpty()) s.refused = QString("the controller refused '%1' (s0 = %2)").arg(e.texts.value(0)).arg(e.status);
        s.events << QString("controller refused %1: s0 = %2%3")
                        .arg(e.texts.value(0))
                        .arg(e.status)
                        .arg(e.message.isEmpty() ? QString() : " (" + e.message + ")");
        break;
      case HostEvent::Kind::Abort:
        s.aborted = true;
        // The plain message "aborted" adds nothing to the line.
        s.events << QString("CommandAbort(%1)%2").arg(e.id).arg(e.message == "aborted" ? QString() : ": " + e.message);
        break;
      case HostEvent::Kind::AgentComplete:
        // A later AgentComplete event overwrites an earlier one's value.
        s.agentComplete = e.value.toBool() ? "True" : "False";
        s.events << QString("AgentComplete(%1)").arg(s.agentComplete);
        break;
      case HostEvent::Kind::Instruction:
        s.events << QString("InstructionAccumulator = (1, %1)").arg(e.texts.value(0));
        break;
      case HostEvent::Kind::HostError:
        s.events << QString("host error: %1").arg(e.message);
        break;
      case HostEvent::Kind::PriorityPost:
        s.events << QString("CommandPostPriority %1").arg(e.texts.join(" | "));
        break;
      default:
        break;
    }
  }
  for (int id : pending)
    for (const HostEvent& e : record)
      if (e.kind == HostEvent::Kind::Request && e.id == id) s.neverCompleted << QString("request %1 never completed: %2").arg(id).arg(e.texts.join(" | "));
  return s;
}

// Decimals plus extra, fixed: with decimals 3 and extra 1, 1.5 gives "1.5000".
QString ReportContext::Len(double x, int extra) const { return QString::number(x, 'f', decimals + extra); }

QString ReportContext::AxisName(int k) const {
  static const char* const kNames[3] = {"X", "Y", "Z"};
  // Any index outside 0 to 2 gives "?".
  return k >= 0 && k < 3 ? kNames[k] : "?";
}

// Axes 0 and 1 give "XY".
QString ReportContext::PlaneName() const { return AxisName(axes[0]) + AxisName(axes[1]); }

QJsonObject JsonLength(double value, const QString& unit) { return {{"value", value}, {"unit", unit}}; }

QJsonObject JsonAngle(double degrees) { return {{"value", degrees}, {"unit", "deg"}}; }

QJsonObject JsonPoint(const Fits::Vec3& p, const QString& unit) {
  return {{"x", p.x()}, {"y", p.y()}, {"z", p.z()}, {"unit", unit}};
}

QJsonObject JsonDirection(const Fits::Vec3& d) { return {{"x", d.x()}, {"y", d.y()}, {"z", d.z()}}; }

// A non-empty return is an error text, so a feature without its own plot writes nothing.
QString FeatureReport::WritePlot(const QString&) const { return "this kind of feature has no plot"; }

}  // namespace apps
