// A host installation laid out in a temporary folder for one test: a registry
// store named through TRACERA_REGISTRY_FILE, a program folder and an
// installation folder with its Bin folder. Everything is put back when the
// fixture ends.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <gtest/gtest.h>

#include "support/modStringRes.h"
#include "support/modUtilities.h"

class HostInstallation {
 public:
  HostInstallation() {
    EXPECT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath(QStringLiteral("app"));
    QDir(dir_.path()).mkpath(QStringLiteral("install/Bin"));
    qputenv("TRACERA_REGISTRY_FILE", Registry().toUtf8());
  }
  ~HostInstallation() {
    modStringRes::ReleaseStringResources();
    modUtilities::SetAppPath(QString());
    modUtilities::ClearHelpFile();
    qunsetenv("TRACERA_REGISTRY_FILE");
  }
  HostInstallation(const HostInstallation&) = delete;
  HostInstallation& operator=(const HostInstallation&) = delete;

  QString Root() const { return dir_.path(); }
  QString App() const { return dir_.path() + QStringLiteral("/app"); }
  QString Install() const { return dir_.path() + QStringLiteral("/install"); }
  QString Bin() const { return Install() + QStringLiteral("/Bin"); }
  QString Registry() const { return dir_.path() + QStringLiteral("/registry.ini"); }

  // Writes the registry store.
  void WriteRegistry(const QString& text) const { Write(Registry(), text); }
  // A store with the keys a host installation has: the install folder in
  // "Common" and "Quantora\Settings", plus extraCommon lines in "Common".
  void WriteStandardRegistry(const QString& extraCommon = QString()) const {
    WriteRegistry(QStringLiteral("[Common]\nInstallDirectory=%1\n%2\n"
                                 "[Quantora\\Settings]\nInstallDirectory=%1\nTempDirectory=%3\n")
                      .arg(Install(), extraCommon, Root()));
  }
  // The program looks for its catalogues and help files in App().
  void UseAppFolder() const { modUtilities::SetAppPath(App()); }

  static void Write(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
  }

 private:
  QTemporaryDir dir_;
};
