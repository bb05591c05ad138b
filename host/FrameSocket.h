// The direct road between a host and the agent: a Unix stream socket that
// carries calls, replies and errors as length-prefixed frames, driven on the
// calling thread (no thread of its own).
//
// A frame is a 4-byte big-endian length followed by that many bytes of CBOR
// (RFC 8949), one array:
//   call   [1, serial, path, interface, member, signature, [arguments]]
//          (serial 0: no reply wanted)
//   reply  [2, reply-serial, signature, [arguments]]
//   error  [3, reply-serial, error name, text]
// The signature is the D-Bus signature of the arguments, and each argument is
// written by its type: b a Boolean; y n q i u x t an integer; d a float; s o g
// a text; v an array [signature, value]; h the ordinal of a file descriptor
// passed with the frame (SCM_RIGHTS); ad and ay a byte string (doubles as
// IEEE little-endian); a{sv} a map of texts to variants; any other array an
// array. Arguments arrive as Qt D-Bus hands them to a handler (an n as a
// 16-bit integer, an o as a QDBusObjectPath, a v as a QDBusVariant, ai as
// QList<int>, as as QStringList, av as a list of QDBusVariant, a{sv} as a
// QVariantMap of plain values), so a handler runs the same code on either
// road. A frame longer than kMaxFrame, or one that is not one of the three
// forms, closes the connection before anything is allocated for it.
#pragma once

#include <QByteArray>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <vector>

class QSocketNotifier;
struct sockaddr_un;

namespace host::bus {

// The error of a call that never left because the socket is closed.
inline constexpr const char* kNotSentName = "org.freedesktop.DBus.Error.Disconnected";

// The longest frame body taken.
inline constexpr quint32 kMaxFrame = 64u * 1024u * 1024u;

struct Frame {
  enum Kind { kCall = 1, kReply = 2, kError = 3 };
  Kind kind = kCall;
  quint64 serial = 0;  // a call's own serial, or the serial a reply answers
  QString path, interface, member;
  QString signature;
  QVariantList arguments;
  QString errorName, errorText;
};

// The D-Bus signature of a value as it is sent (empty: it cannot be sent).
QString SignatureOf(const QVariant& value);
// A frame's body (without its length); the file descriptors its h arguments
// stand for are appended to fds. False, with the reason, when an argument
// cannot be sent.
bool EncodeFrame(const Frame& frame, QByteArray& body, std::vector<int>& fds, QString* why = nullptr);
// The frame in body; the h arguments take the descriptors of fds in order
// (each duplicated into the argument; fdsUsed tells how many). False, with
// the reason, when the body is not a frame or an argument does not match the
// signature.
bool DecodeFrame(const QByteArray& body, const std::vector<int>& fds, Frame& frame, QString* why = nullptr,
                 std::size_t* fdsUsed = nullptr);
// The address of the Unix socket at path; false, with the reason, when the
// path does not fit one.
bool UnixAddress(const QString& path, sockaddr_un& address, QString* why = nullptr);
// The length prefix a frame of bodySize bytes takes.
QByteArray LengthPrefix(quint32 bodySize);

// One end of the socket. Calls that arrive are handed to the call handler,
// with a way to answer them; a blocking Call reads frames until its reply and
// hands the calls that arrive meanwhile to the handler, nested. Outside a
// call, incoming frames are read when the event loop sees them.
class FrameSocket : public QObject {
  Q_OBJECT

 public:
  // How a received call is answered (nothing, for a call that wants no reply).
  class Answer {
   public:
    Answer(std::weak_ptr<FrameSocket> socket, quint64 serial) : socket_(std::move(socket)), serial_(serial) {}
    bool Wanted() const { return serial_ != 0; }
    void Reply(const QVariantList& out) const;
    void Error(const QString& name, const QString& text) const;

   private:
    std::weak_ptr<FrameSocket> socket_;
    quint64 serial_;
  };
  using CallHandler = std::function<void(const Frame& call, const Answer& answer)>;

  // Takes fd, a connected stream socket (made non-blocking here). Made through
  // Open, so that answers can hold it weakly.
  static std::shared_ptr<FrameSocket> Open(int fd);
  // Connects to the socket at path; nullptr with the reason when it cannot.
  static std::shared_ptr<FrameSocket> ConnectTo(const QString& path, QString* why = nullptr);
  ~FrameSocket() override;

  void SetCallHandler(CallHandler handler) { handler_ = std::move(handler); }
  // While the event loop waits inside a blocking call (pumpEvents), timers
  // and other sockets keep running: a host whose machine works in its event
  // loop needs that; the agent waits on the socket alone.
  void SetPumpEvents(bool pump) { pumpEvents_ = pump; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the connection; pending calls end with an error.
  void Close();

  // Calls member and waits at most timeoutMs for its answer: the reply, or
  // an error message: kNotSentName when the socket was closed before the
  // call left (the peer never saw it: another road may carry it),
  // org.freedesktop.DBus.Error.NoReply when it closed later or the time ran out.
  QDBusMessage Call(const QString& path, const QString& interface, const QString& member,
                    const QVariantList& args, int timeoutMs);
  // Sends a call that wants no reply; false when it cannot be sent.
  bool Send(const QString& path, const QString& interface, const QString& member, const QVariantList& args);

 signals:
  void closed();

 private:
  explicit FrameSocket(int fd);
  // Encodes frame and writes it; false when it cannot be encoded or sent.
  bool Write(const Frame& frame);
  // Writes an encoded frame body with its descriptors; false once closed.
  bool WriteBody(const QByteArray& body, const std::vector<int>& fds);
  // Waits at most timeoutMs for bytes and reads what the socket has; false
  // once the socket is closed.
  bool ReadSome(int timeoutMs);
  // Reads what the socket has now, without waiting; false once it is closed.
  bool ReadNow();
  void CloseFd(bool announce);
  // Takes the next whole frame from the buffer; false when there is none (or
  // the buffer holds something that is not a frame: the socket is closed).
  bool NextFrame(Frame& frame);
  // True when the buffer holds a whole frame (or something that is none).
  bool HasFrame() const;
  // The length the next frame's prefix gives, once its 4 bytes are in.
  bool FrameLength(quint32& length) const;
  // Hands every whole frame received to the handler or to the waiting calls.
  // A blocking call's own loop (holdCompletions) keeps the calls that want
  // no reply for after its answer, in their order, as the bus does: a
  // completion must not overtake the reply of the post it completes.
  void Dispatch(bool holdCompletions = false);
  void Handle(Frame& frame, bool holdCompletions);
  void OnReadable();

  int fd_ = -1;
  std::weak_ptr<FrameSocket> self_;
  QSocketNotifier* notifier_ = nullptr;
  QByteArray in_;
  qsizetype inAt_ = 0;
  std::vector<int> fdsIn_;
  quint64 nextSerial_ = 1;
  std::map<quint64, Frame> answers_;  // replies and errors not yet taken
  std::set<quint64> waiting_;         // serials of the calls that wait
  std::vector<Frame> held_;           // calls without a reply kept for after a wait
  CallHandler handler_;
  bool pumpEvents_ = false;
};

}  // namespace host::bus
