// The host wrappers' second backend: the host's context and common data
// object in another process, reached over the session bus. HostContext and
// CommonData wrap these as they wrap an in-process object; nothing above
// them knows the difference.
//
// A controller command across the bus is a CommandPost (one round trip), a
// completion that the host sends with every answer of the command (s0 to s10,
// ScanDeflectStatus, LastErrorStatus, the formats and modes), and at most one
// more call when the scan reads the point table s9 or the result table s,
// which come in bulk. So the agent still reads Common one value at a time,
// from what the last command brought along; writes wait beside them and go to
// the host in one call before the next command is posted.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "host/FrameSocket.h"
#include "host/LateBound.h"

namespace host::bus {

// How the agent reaches the peer that created a command object: on the bus at
// the peer's unique name, or, once the peer has opened one, on the direct
// socket between the two processes, which skips the bus daemon and Qt D-Bus's
// own thread. The socket is used while it stands; when it closes, calls go
// back to the bus.
class HostLink {
 public:
  HostLink(QDBusConnection bus, QString name);

  // The peer's unique bus name (":1.42"), on either road.
  const QString& Name() const { return name_; }
  // Makes direct, a socket whose far end is this very peer, the road.
  void SetDirect(std::shared_ptr<FrameSocket> direct);
  // Goes back to the bus.
  void DropDirect();
  // True while calls take the direct socket.
  bool Direct() const;
  // Calls method of interface at path on the peer and waits at most
  // timeoutMs for the reply (the reply, or an error message).
  QDBusMessage Call(const QString& path, const char* interface, const QString& method, const QVariantList& args,
                    int timeoutMs) const;

 private:
  QDBusConnection bus_;
  QString name_;
  std::shared_ptr<FrameSocket> direct_;
};

// What the agent holds of one host's common data between commands.
class HostAnswers {
 public:
  // A command completed and brought along every scalar answer.
  void Complete(const QVariantMap& answers);
  // A command was posted; what the host reported with the post (its running
  // status) stands until the command completes.
  void Posted(const QVariantMap& running);
  // The host pushed changed values while a command runs.
  void Update(const QVariantMap& changes);
  // The host did something whose answers are unknown (an abort, a priority
  // command): every read goes to the host until the next completion.
  void Forget();
  // The host refused a post with the run-time error of that number: the
  // command never ran, so until the next post s0 and LastErrorStatus read
  // as that failure (never 0), and nothing else is held.
  void PostFailed(long number);
  // The held value of key, when there is one.
  bool Lookup(const QString& key, QVariant& value) const;

  // Counts the posts and aborts: a completion that came with a post's reply
  // is carried out only while no later post or abort has happened.
  unsigned serial = 0;

  // The point table (X, Y, Z of each point, in a row) and the result table
  // (rows x columns, row by row), valid from a fetch until the next post.
  bool tablesValid = false;
  std::vector<double> points;
  int sRows = 0, sColumns = 0;
  std::vector<double> s;

  // The host's common data object, once one is bound (writes go there).
  QString commonPath;
  // Writes not yet sent: member, two indices (0 for a plain member), value.
  QStringList writeMembers;
  QList<int> writeFirst, writeSecond;
  QVariantList writeValues;

 private:
  QVariantMap scalars_;
};

// What the context's CommonDataProcess hands to the common data object's
// Initialize: the host's answer, bound to the peer that created the command
// object (its unique bus name and the road to it) and to that object's held
// answers. The common data object is bound only when the answer is that very
// name.
struct CommonDataBinding {
  std::shared_ptr<HostLink> creator;
  std::shared_ptr<HostAnswers> answers;
  QVariant answer;
};
QVariant BindCommonDataProcess(std::shared_ptr<HostLink> creator, std::shared_ptr<HostAnswers> answers,
                               const QVariant& answer);

// Ends the command object's wait for the command lCmdId, as its
// CommandComplete does.
using Completer = std::function<void(int lCmdId)>;

// The host's context object at path of the peer host (the creator of the
// command object), sharing that object's held answers. A host whose request
// has run by the time it answers the post may say so in the answer
// ("Completed", with the command's "Answers"): the completion then needs no
// message of its own and reaches the object through completer, once its
// wait has begun.
class BusHostContext : public LateBound {
 public:
  BusHostContext(std::shared_ptr<HostLink> host, QString path, std::shared_ptr<HostAnswers> answers,
                 Completer completer = {});

  DispId IdOfName(const QString& member) override;
  QVariant GetById(DispId id, std::span<const QVariant> args = {}) override;
  void LetById(DispId id, const QVariant& value, std::span<const QVariant> args = {}) override;

  const QString& HostName() const { return host_->Name(); }
  const QString& Path() const { return path_; }

 private:
  std::shared_ptr<HostLink> host_;
  QString path_;
  std::shared_ptr<HostAnswers> answers_;
  Completer completer_;
  QStringList names_;
};

// The host's common data object, created unbound by ProgID; its Initialize
// takes the context's CommonDataProcess (a CommonDataBinding: the host's
// answer must be the unique bus name of the command object's own creator)
// and CommonDataHandle (the object's path, as a path or a text), and answers
// false for any other name, a malformed path or an object that does not
// answer. Nobody but the creator is ever called.
class BusCommonData : public LateBound {
 public:
  BusCommonData() = default;
  ~BusCommonData() override;

  DispId IdOfName(const QString& member) override;
  QVariant GetById(DispId id, std::span<const QVariant> args = {}) override;
  void LetById(DispId id, const QVariant& value, std::span<const QVariant> args = {}) override;

  // The host's object path, empty before Initialize.
  const QString& Path() const { return path_; }

 private:
  bool Initialize(const QVariant& process, const QVariant& handle);
  // Fetches both tables when they are not held.
  void FetchTables();
  double TableValue(bool points, std::span<const QVariant> args);
  QVariant Live(const QString& member, std::span<const QVariant> args);

  std::shared_ptr<HostLink> host_;
  QString path_;
  std::shared_ptr<HostAnswers> answers_;
  QStringList names_;
  DispId s9Id_ = -1;  // the point table, read a coordinate at a time
};

// Registers BusCommonData under "OrvexCoreData.OrvexCoreData" in
// host::ObjectFactory.
void RegisterBusCommonData();

}  // namespace host::bus

Q_DECLARE_METATYPE(host::bus::CommonDataBinding)
