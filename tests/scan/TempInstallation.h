// A host installation for one test: a registry store, named through
// TRACERA_REGISTRY_FILE, whose host settings point the temporary directory at
// a fresh folder. The environment is put back when the fixture ends.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace scantest {

class TempInstallation {
 public:
  // tempSuffix is appended to the temporary directory the host reports
  // (a trailing "/" for instance).
  explicit TempInstallation(const QString& tempSuffix = QString()) {
    EXPECT_TRUE(dir_.isValid());
    saved_ = qgetenv("TRACERA_REGISTRY_FILE");
    hadSaved_ = qEnvironmentVariableIsSet("TRACERA_REGISTRY_FILE");
    const QString store = dir_.path() + QStringLiteral("/registry.ini");
    QFile file(store);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Quantora\\Settings]\nInstallDirectory=%1\nTempDirectory=%1%2\n")
                   .arg(dir_.path(), tempSuffix)
                   .toUtf8());
    file.close();
    qputenv("TRACERA_REGISTRY_FILE", store.toUtf8());
  }
  ~TempInstallation() {
    if (hadSaved_) {
      qputenv("TRACERA_REGISTRY_FILE", saved_);
    } else {
      qunsetenv("TRACERA_REGISTRY_FILE");
    }
  }
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  // The folder the host's temporary directory names.
  std::string Dir() const { return dir_.path().toStdString(); }
  // A file in that folder.
  std::string File(const std::string& name) const { return Dir() + "/" + name; }

 private:
  QTemporaryDir dir_;
  QByteArray saved_;
  bool hadSaved_ = false;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadText(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

inline void WriteText(const std::string& path, const std::string& text) {
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
  file.write(text.data(), static_cast<qint64>(text.size()));
}

}  // namespace scantest
