// The agent as a service on the session bus: the factory that creates command
// objects by automation name, and every command object exported with the
// members of its class. Only the peer that created an object may call it; a
// call with arguments of the wrong types gets an error reply; a creator that
// leaves the bus has its objects terminated and released as a host's
// Terminate and release would.
//
// A creator may ask for a direct socket (DirectAddress): a Unix stream socket
// in a folder only this user can open, served for that creator alone, that
// carries the same calls as frames (host/FrameSocket.h) on the main thread.
// Only a connection from the creator's own process and user is taken; its
// calls count as the creator's and run the same handlers as on the bus, and
// the agent calls the creator's context and common data object over it.
// Everything else stays on the bus.
#pragma once

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QDBusVirtualObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>
#include <vector>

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

  // A direct socket offered to one creator: where it listens, and who may
  // connect (the creator's user and process as the bus daemon knows them).
  struct DirectServer {
    int fd = -1;
    QString path;
    std::unique_ptr<QSocketNotifier> notifier;
    uint uid = 0;
    qint64 pid = 0;
    std::vector<std::shared_ptr<host::bus::FrameSocket>> sockets;  // the creator's connections
    DirectServer() = default;
    DirectServer(const DirectServer&) = delete;
    DirectServer& operator=(const DirectServer&) = delete;
    ~DirectServer();
  };

  // A call as either road brings it, with the way to answer it.
  struct Call {
    QString path, interface, member, signature;
    QVariantList arguments;
    bool replyWanted = true;
    std::function<void(const QVariantList&)> reply;
    std::function<void(const QString&, const QString&)> error;
    void Reply(const QVariantList& out) const { reply(out); }
    void Error(const QString& name, const QString& text) const { error(name, text); }
  };

  // Handles a call from sender (a unique bus name; on a direct socket the
  // creator that opened it); false for a member nobody serves.
  bool Dispatch(const Call& call, const QString& sender);
  bool HandleFactory(const Call& call, const QString& sender);
  bool HandleObject(const Call& call, Entry& entry);
  void HandleDirectAddress(const Call& call, const QString& sender);
  // A listening socket at path; -1 with the reason when there is none.
  static int Listen(const QString& path, QString& why);
  // Takes the connections waiting at creator's socket.
  void Accept(const QString& creator);
  void OnDirectClosed(const QString& creator);
  // The road to creator, made on its first object.
  std::shared_ptr<host::bus::HostLink> LinkOf(const QString& creator);
  // Terminates and releases the object at path (errors ignored).
  void Release(const QString& path);
  void CheckIdle();

  QDBusConnection connection_;
  std::map<QString, Entry> objects_;
  std::map<QString, std::shared_ptr<host::bus::HostLink>> links_;  // by creator
  // The private folder of the direct connections' sockets, made on the first offer.
  std::unique_ptr<QTemporaryDir> socketFolder_;
  std::map<QString, DirectServer> servers_;  // by creator
  int nextSocket_ = 1;
  int nextObject_ = 1;
  QTimer idleTimer_;
  std::function<QString()> installationCheck_;
};

}  // namespace bus
