/*
 * Reads point files with links refused and no header line, sums up the host's event record for the
 * run report, and provides the shared formatting for ReportContext, directions and unit-tagged
 * JSON values. SummariseHost walks the record once to count events, collect passes and build
 * printed lines. It then walks it again for each pending id to name the requests left open. The
 * default WritePlot returns the refusal message for kinds without a plot.
 */
#include "apps/reports/FeatureReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>

#include "apps/plots/PlotDrawing.h"
#include "support/PointText.h"
#include "support/SafeFiles.h"
#include <cerrno>
#include <cstring>
#include <string_view>

namespace apps {

namespace {

// The points of a regular file, refusing anything else and anything larger
// than the bound. Opening without following a link and without blocking on a
// pipe means that nothing planted at the name is read or waited for.
QString ReadRegularPointFile(const QString& path, std::vector<Point3>& points) {
  using Refusal = support::OpenedFile::Refusal;
  // The file may grow while it is read: never more than the bound is taken.
  const support::PointFileRead result = support::ReadPointFileLines(
      QFile::encodeName(path).toStdString(), support::Links::Refuse, std::size_t(kMaxPointFileBytes), false, points);
  // Checks run from the open outward: an error while opening, then a refusal at open time, then
  // the status of the read itself.
  const support::OpenedFile& file = result.opened;
  // An open that refuses to follow links reports ELOOP for a symbolic link at the name, so that
  // case gets its own message.
  if (file.err == ELOOP) return QString("cannot read %1: it is a symbolic link, not a point file").arg(path);
  if (file.err != 0) return QString("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(file.err)));
  if (file.refusal == Refusal::TooLarge) {
    return QString("cannot read %1: %2 bytes, more than a point file of %3 bytes may hold")
        .arg(path)
        .arg(qint64(file.size))
        .arg(kMaxPointFileBytes);
  }
  if (file.refusal != Refusal::None) return QString("cannot read %1: not a regular file").arg(path);
  using Status = support::PointReadResult::Status;
  const support::PointReadResult& read = result.read;
  QString error;
  if (read.status == Status::kReadError) {
    error = QString("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(read.error)));
  } else if (read.status == Status::kTooLarge) {
    error = QString("cannot read %1: it grew beyond %2 bytes while it was read").arg(path).arg(kMaxPointFileBytes);
  } else if (read.status == Status::kBadLine) {
    // The message takes the path:line form, and the offending text is taken as Latin-1.
    error = QString("%1:%2: not a point: %3").arg(path).arg(read.line).arg(QString::fromLatin1(read.text));
  }
  // A failed read clears the points, so no caller gets partial points alongside an error. An empty
  // string means the file was read.
  if (!error.isEmpty()) points.clear();
  return error;
}

}  // namespace

// Any failure is carried only in error; the caller decides whether a missing file matters.
PointFile ReadPointFile(const QString& path) {
  PointFile result;
  result.error = ReadRegularPointFile(path, result.points);
  return result;
}

std::vector<Fits::Vec3> ToVectors(const std::vector<Point3>& points) {
  std::vector<Fits::Vec3> v;
  v.reserve(points.size());
  for (const Point3& p : points) v.emplace_back(p[0], p[1], p[2]);
  return v;
}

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
        // Passes and removals are never in the middle of a long batch, whose
        // texts the record may leave out.
        s.commandTexts += static_cast<int>(e.textCount);
        for (qsizetype k = 0; k < e.texts.size(); ++k) {
          const QString& text = e.texts[k];
          // Only the last text of an entry carries the entry's status; earlier ones get 0. Texts
          // ["AS 1", "CQ 2"] with status 5 record AS with 0 and CQ with 5.
          const int status = k + 1 == e.texts.size() ? e.status : 0;
          if (text.startsWith("CQ ") || text.startsWith("TM ") || text.startsWith("AS ")) s.passes.push_back({text, status});
          if (text.startsWith("UM ")) {
            ++s.outliersRemoved;
            // The point number after "UM " is parsed as a double and truncated: "UM 12" gives 12,
            // and text that is not a number gives 0.
            s.removedPoints.push_back(int(text.mid(3).trimmed().toDouble()));
          }
        }
        break;
      case HostEvent::Kind::Completion:
        ++s.completed;
        break;
      case HostEvent::Kind::ControllerError:
        // Only the first refusal becomes refused, but every refusal is still listed in events.
        if (s.refused.isEmpty()) s.refused = QString("the controller refused '%1' (s0 = %2)").arg(e.texts.value(0)).arg(e.status);
        s.events << QString("controller refused %1: s0 = %2%3")
                        .arg(e.texts.value(0))
                        .arg(e.status)
                        .arg(e.message.isEmpty() ? QString() : " (" + e.message + ")");
        break;
      case HostEvent::Kind::Abort:
        s.aborted = true;
        s.events << QString("CommandAbort(%1)%2").arg(e.id).arg(e.message == "aborted" ? QString() : ": " + e.message);
        break;
      case HostEvent::Kind::AgentComplete:
        // The reported boolean becomes the word True or False; agentComplete stays empty when no
        // such event came.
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
  // For each pending id in order, every Request with that id in the record adds a line, so the
  // work grows with the number of pending ids times the record length.
  for (int id : pending)
    for (const HostEvent& e : record)
      if (e.kind == HostEvent::Kind::Request && e.id == id) s.neverCompleted << QString("request %1 never completed: %2").arg(id).arg(e.texts.join(" | "));
  return s;
}

// Rounding and the sign of a zero are left to plot::Fixed. extra raises the decimals, as
// FormFigure does with 1.
QString ReportContext::Len(double x, int extra) const { return plot::Fixed(x, decimals + extra); }

QString ReportContext::FormFigure(double x) const {
  // Whether the figure is formatted depends on scene.online alone, not on the value: off line it
  // is always "not measured".
  return scene.online ? Len(x, 1) + " " + unit : QString("not measured");
}

QString DirectionText(const Fits::Vec3& d, const QString& separator) {
  return plot::Fixed(d.x(), 6) + separator + plot::Fixed(d.y(), 6) + separator + plot::Fixed(d.z(), 6);
}

QString ReportContext::AxisName(int k) const {
  static const char* const kNames[3] = {"X", "Y", "Z"};
  // An index outside 0..2 is named "?" instead of reading past the table.
  return k >= 0 && k < 3 ? kNames[k] : "?";
}

// Axes {1, 2, 0} give "YZ"; the normal in axes[2] is not named.
QString ReportContext::PlaneName() const { return AxisName(axes[0]) + AxisName(axes[1]); }

QJsonObject JsonLength(double value, const QString& unit) { return {{"value", value}, {"unit", unit}}; }

QJsonObject JsonAngle(double degrees) { return {{"value", degrees}, {"unit", "deg"}}; }

QJsonObject JsonPoint(const Fits::Vec3& p, const QString& unit) {
  return {{"x", p.x()}, {"y", p.y()}, {"z", p.z()}, {"unit", unit}};
}

QJsonObject JsonDirection(const Fits::Vec3& d) { return {{"x", d.x()}, {"y", d.y()}, {"z", d.z()}}; }

// Units with a plot override this. The returned string is an error message, because an empty one
// means success.
QString FeatureReport::WritePlot(const QString&) const { return "this kind of feature has no plot"; }

}  // namespace apps
