// A private session bus for one test binary: a dbus-daemon of its own whose
// service folder starts the agent by D-Bus activation, exactly as an
// installed agent is started on a desktop. The test process joins it as the
// host.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace bustest {

class PrivateBus {
 public:
  // Starts the daemon; Available() is false when no dbus-daemon is installed.
  PrivateBus() {
    daemonPath_ = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemonPath_.isEmpty() || !dir_.isValid()) return;
    QDir(dir_.path()).mkpath(QStringLiteral("services"));
    QFile service(dir_.filePath(QStringLiteral("services/org.tracera.Agent.service")));
    if (!service.open(QIODevice::WriteOnly)) return;
    service.write(QStringLiteral("[D-BUS Service]\nName=org.tracera.Agent\nExec=%1 --idle 3\n")
                      .arg(QStringLiteral(TRACERA_AGENT_PATH))
                      .toUtf8());
    service.close();
    QFile config(dir_.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(QStringLiteral("<busconfig>\n<type>session</type>\n<listen>unix:dir=%1</listen>\n"
                                "<auth>EXTERNAL</auth>\n<servicedir>%1/services</servicedir>\n"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n</busconfig>\n")
                     .arg(dir_.path())
                     .toUtf8());
    config.close();
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start(daemonPath_, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished(5000);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Available() const { return !daemonPath_.isEmpty(); }
  bool Running() const { return !address_.isEmpty(); }
  const QString& Address() const { return address_; }

  // A connection of this process to the bus under name (a peer of its own).
  QDBusConnection Connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }
  // Drops the connection name: its peer leaves the bus.
  void Disconnect(const QString& name) {
    names_.removeAll(name);
    QDBusConnection::disconnectFromBus(name);
  }
  // What the daemon and the agents it started said on standard error.
  QString Log() { return QString::fromLocal8Bit(daemon_.readAllStandardError()); }

 private:
  QString daemonPath_;
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace bustest
