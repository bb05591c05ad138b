/*
 * Makes the run's results folder and one new subfolder per command, and writes point files that
 * never replace a file already there. Open must succeed first, because it sets path_, and
 * CommandFolder joins each command's label onto that path. WritePointsCsv and WritePointsPly build
 * the whole text in memory and hand it to WriteNewFile. WriteNewFile opens with NewOnly, so an
 * existing path makes it fail instead of being overwritten.
 */
#include "apps/reports/ResultsFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace apps {

QString ResultsFolder::Open(const QString& given, const QString& parent) {
  QString path = given;
  if (path.isEmpty()) {
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd_HHmmss");
    path = QDir(parent).filePath(stamp);
    // The stamp has one-second resolution, so two runs in the same second would share a name. The
    // loop tries stamp, then stamp-2, stamp-3 and so on until the name is free.
    for (int n = 2; QFileInfo::exists(path); ++n) path = QDir(parent).filePath(QString("%1-%2").arg(stamp).arg(n));
  }
  const QFileInfo info(path);
  // isSymLink is tested as well as exists, because exists follows the link: a dangling link
  // reports false. Such a link is refused as "not a folder" rather than reaching mkpath.
  if (info.exists() || info.isSymLink()) {
    if (!info.isDir() || info.isSymLink()) return QString("--results %1: not a folder").arg(given);
    // Hidden and system entries count too, so a folder holding only dotfiles is also refused.
    if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
      return QString("--results %1: the folder holds files already; name a new or empty one").arg(path);
  } else if (!QDir().mkpath(path)) {
    return QString("--results %1: the folder cannot be made").arg(path);
  }
  // The path is stored absolute, so CommandFolder's paths do not depend on the current directory
  // when they are made.
  path_ = QFileInfo(path).absoluteFilePath();
  return {};
}

QString ResultsFolder::CommandFolder(int index, int lineNumber, const QString& className, const QString& name,
                                     QString& error) const {
  QString label = QString("%1-line-%2-%3").arg(index, 2, 10, QChar('0')).arg(lineNumber).arg(className);
  if (!name.isEmpty()) {
    QString safe = name;
    // Every character outside letters, digits and . _ + - becomes _, so "bore A/1" becomes
    // "bore_A_1"; only the first 64 characters are appended.
    safe.replace(QRegularExpression(R"([^A-Za-z0-9._+-])"), "_");
    label += "-" + safe.left(64);
  }
  const QString path = QDir(path_).filePath(label);
  // This uses mkdir, not mkpath, so the run folder must already exist. A folder that exists
  // already is an error, so no two commands share one.
  if (QFileInfo::exists(path) || !QDir().mkdir(path)) {
    error = QString("cannot make the results folder %1").arg(path);
    return {};
  }
  return path;
}

QString WriteNewFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QString("cannot write %1: %2").arg(path, f.errorString());
  // A short write or a failed flush is reported as an error.
  if (f.write(bytes) != bytes.size() || !f.flush()) return QString("cannot write %1: %2").arg(path, f.errorString());
  return {};
}

namespace {

// A coordinate with the digits that keep it: 17 significant digits at most,
// the shortest text that reads back to the same double.
void AppendNumber(QByteArray& out, double v) { out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest); }

}  // namespace

QString WritePointsCsv(const QString& path, const std::vector<Point3>& points, const QString& unit) {
  QByteArray out;
  // The reservation is only a capacity hint: about 36 bytes per point plus the header line.
  out.reserve(qsizetype(points.size()) * 36 + 32);
  out += QString("x_%1,y_%1,z_%1\n").arg(unit).toUtf8();
  for (const Point3& p : points) {
    AppendNumber(out, p[0]);
    out += ',';
    AppendNumber(out, p[1]);
    out += ',';
    AppendNumber(out, p[2]);
    out += '\n';
  }
  return WriteNewFile(path, out);
}

QString WritePointsPly(const QString& path, const std::vector<Point3>& points, const QString& unit,
                       const QString& comment) {
  QByteArray out;
  out.reserve(qsizetype(points.size()) * 36 + 200);
  out += "ply\nformat ascii 1.0\n";
  // Newlines in the comment become spaces, because each PLY header entry takes one line.
  out += QString("comment %1, unit %2\n").arg(QString(comment).replace('\n', ' '), unit).toUtf8();
  // The vertex count written here equals the number of point lines that follow.
  out += QString("element vertex %1\n").arg(points.size()).toUtf8();
  out += "property double x\nproperty double y\nproperty double z\nend_header\n";
  for (const Point3& p : points) {
    AppendNumber(out, p[0]);
    out += ' ';
    AppendNumber(out, p[1]);
    out += ' ';
    AppendNumber(out, p[2]);
    out += '\n';
  }
  return WriteNewFile(path, out);
}

}  // namespace apps
