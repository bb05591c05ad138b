/*
 * Sets up, once per process, an offscreen Qt application and a temporary installation folder with
 * a Bin subfolder, then writes a registry store there and names it in TRACERA_REGISTRY_FILE.
 */
#include "fuzz/FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace fuzz {

void EnsureApplication() {
  static QApplication* app = [] {
    // The platform must be set before QApplication is constructed, since the platform plugin is
    // chosen there.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // These are static because QApplication keeps references to argc and argv for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

const QString& InstallDir() {
  // Heap-allocated and never deleted, so the folder stays for the whole process.
  static QTemporaryDir* dir = new QTemporaryDir;
  static const QString path = [] {
    const QString p = dir->path();
    QDir(p).mkpath(QStringLiteral("Bin"));
    return p;
  }();
  return path;
}

void WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  // A file that fails to open is skipped without notice.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
}

QString StorePath() { return InstallDir() + QStringLiteral("/registry.ini"); }

void WriteDefaultStore() {
  const QString dir = InstallDir();
  WriteFile(StorePath(), QStringLiteral("[Common]\nInstallDirectory=%1\nDefaultLanguage=1033\n[Quantora\\Settings]\n"
                                        "InstallDirectory=%1\nTempDirectory=%1\n")
                             .arg(dir)
                             .toUtf8());
  qputenv("TRACERA_REGISTRY_FILE", StorePath().toUtf8());
}

}  // namespace fuzz
