// Runs the built tracera program in a fresh work folder and keeps what it
// printed, for the command-line tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace apps_test {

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
