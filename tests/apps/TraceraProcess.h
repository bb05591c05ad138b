// Runs the built tracera program in a fresh work folder and keeps what it
// printed, for the command-line tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "apps/ReportSchemaCheck.h"

namespace apps_test {

// Writes data to path, failing the test when it cannot.
inline void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(data);
}

// The JSON object in a file; empty when there is none.
inline QJsonObject ReadJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// The bytes of a file, or "<missing>".
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Result {
  int exitCode = -1;
  QString out;
  QString err;
};

class Tracera {
 public:
  Tracera() { dir_.setAutoRemove(true); }
  // Every JSON report a test had tracera write holds to the committed schema.
  ~Tracera() { CheckReports(); }
  Tracera(const Tracera&) = delete;
  Tracera& operator=(const Tracera&) = delete;

  // Checks every report under the folder (a JSON file with an exitCode or a
  // tracera-report schema) against docs/report.schema.json; the number checked.
  int CheckReports() const {
    int checked = 0;
    QDirIterator it(dir_.path(), {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QJsonObject o = QJsonDocument::fromJson(f.read(64 << 20)).object();
      if (!o.contains("exitCode") && !o["schema"].toString().startsWith("tracera-report")) continue;
      ++checked;
      const QStringList errors = ReportSchemaCheck::Validate(o);
      if (!errors.isEmpty())
        ADD_FAILURE() << path.toStdString() << " breaks docs/report.schema.json:\n  "
                      << errors.mid(0, 10).join("\n  ").toStdString();
    }
    return checked;
  }

  // The folder the program runs in (its work folder lies below it).
  QString Dir() const { return dir_.path(); }
  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  // Runs tracera with args; the installation is the work folder's own.
  Result Run(const QStringList& args, int timeoutMs = 180000) const { return RunWith(args, {}, timeoutMs); }

  // The same with extra environment variables (NAME=VALUE each).
  Result RunWith(const QStringList& args, const QStringList& environment, int timeoutMs = 180000) const {
    QProcess p;
    Prepare(p, environment);
    p.start(QStringLiteral(TRACERA_BINARY), args);
    return Finish(p, timeoutMs);
  }

  // Sets p up as Run does: the folder, the environment.
  void Prepare(QProcess& p, const QStringList& environment = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TRACERA_REGISTRY_FILE");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir_.path());
  }

  // Waits for a started p and keeps what it printed.
  static Result Finish(QProcess& p, int timeoutMs = 180000) {
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      r.err = "tracera did not finish";
      return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace apps_test
