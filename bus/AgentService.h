// The agent as a service on the session bus: the factory that creates command
// objects by automation name, and every command object exported with the
// members of its class. Only the peer that created an object may call it; a
// call with arguments of the wrong types gets an error reply; a creator that
// leaves the bus has its objects terminated and released as a host's
// Terminate and release would.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "agent/CommandObject.h"
#include "host/BusBackend.h"

namespace bus {

class AgentService : public QDBusVirtualObject {
  Q_OBJECT

 public:
  // Serves on connection; the service has ended (emits idle()) once it has
  // held no object for idleMs.
  AgentService(QDBusConnection connection, int idleMs, QObject* parent = nullptr);
  ~AgentService() override;

  // Registers the factory and the objects below it and takes the well-known
  // name. False (with the bus's error in error) when either fails.
  bool Start(QString& error);

  // The objects alive.
  std::size_t ObjectCount() const { return objects_.size(); }

  // Why the host installation cannot serve a command (empty: it can); asked
  // at every Initialize, which is refused with the reason.
  void SetInstallationCheck(std::function<QString()> check) { installationCheck_ = std::move(check); }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 signals:
  // No object has lived for the idle time.
  void idle();

 private slots:
  void OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  struct Entry {
    QString creator;  // unique bus name of the peer that created it
    QString progId;
    std::unique_ptr<agent::CommandObject> object;
    // What the host's completions brought, for this object's context and
    // common data object alone.
    std::shared_ptr<host::bus::HostAnswers> answers;
  };

  bool HandleFactory(const QDBusMessage& message);
  bool HandleObject(const QDBusMessage& message, Entry& entry);
  // Terminates and releases the object at path (errors ignored).
  void Release(const QString& path);
  void Reply(const QDBusMessage& message, const QVariantList& out);
  void Error(const QDBusMessage& message, const QString& name, const QString& text);
  void CheckIdle();

  QDBusConnection connection_;
  std::map<QString, Entry> objects_;
  int nextObject_ = 1;
  QTimer idleTimer_;
  std::function<QString()> installationCheck_;
};

}  // namespace bus
