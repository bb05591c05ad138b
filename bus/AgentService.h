// The agent as a service on the session bus: the factory that creates command
// objects by automation name, and every command object exported with the
// members of its class. Only the peer that created an object may call it; a
// call with arguments of the wrong types gets an error reply; a creator that
// leaves the bus has its objects terminated and released as a host's
// Terminate and release would.
//
// A creator may ask for a direct connection (DirectAddress): a private
// socket in a folder only this user can open, served for that creator alone.
// Only a connection from the creator's own process and user is taken; its
// calls count as the creator's, and the agent calls the creator's context and
// common data object over it, skipping the bus daemon. Everything else stays
// on the bus.
#pragma once

#include <QDBusConnection>
#include <QDBusServer>
#include <QTemporaryDir>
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
    std::shared_ptr<host::bus::HostLink> link;  // the road to the creator
    QString progId;
    std::unique_ptr<agent::CommandObject> object;
    // What the host's completions brought, for this object's context and
    // common data object alone.
    std::shared_ptr<host::bus::HostAnswers> answers;
  };

  // A direct connection offered to one creator: its server, and who may
  // connect (the creator's user and process as the bus daemon knows them).
  struct DirectServer {
    std::unique_ptr<QDBusServer> server;
    uint uid = 0;
    qint64 pid = 0;
  };
  // A direct connection made to one of the servers.
  struct Peer {
    QString creator;
    QDBusConnection connection;
    bool verified = false;
  };

  bool HandleFactory(const QDBusMessage& message, const QDBusConnection& connection, const QString& sender);
  bool HandleObject(const QDBusMessage& message, const QDBusConnection& connection, Entry& entry);
  void HandleDirectAddress(const QDBusMessage& message, const QDBusConnection& connection, const QString& sender);
  void OnDirectConnection(const QString& creator, const QDBusConnection& connection);
  // The creator a message on a direct connection speaks for, once its peer
  // is found to be the creator's own process; empty (and the connection
  // closed) for anyone else.
  QString PeerCreator(const QDBusConnection& connection);
  // Closes the direct connection name and forgets it.
  void DropPeer(const QString& name);
  // The road to creator, made on its first object.
  std::shared_ptr<host::bus::HostLink> LinkOf(const QString& creator);
  // Terminates and releases the object at path (errors ignored).
  void Release(const QString& path);
  static void Reply(const QDBusConnection& connection, const QDBusMessage& message, const QVariantList& out);
  static void Error(const QDBusConnection& connection, const QDBusMessage& message, const QString& name,
                    const QString& text);
  void CheckIdle();

  QDBusConnection connection_;
  std::map<QString, Entry> objects_;
  std::map<QString, std::shared_ptr<host::bus::HostLink>> links_;  // by creator
  // The private folder of the direct connections' sockets, made on the first offer.
  std::unique_ptr<QTemporaryDir> socketFolder_;
  std::map<QString, DirectServer> servers_;  // by creator
  std::map<QString, Peer> peers_;            // by the direct connection's name
  int nextSocket_ = 1;
  int nextObject_ = 1;
  QTimer idleTimer_;
  std::function<QString()> installationCheck_;
};

}  // namespace bus
