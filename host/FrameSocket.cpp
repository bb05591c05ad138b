/*
 * Carries calls, replies and errors between the two ends of a Unix stream socket as frames: a
 * 4-byte big-endian body length, then a CBOR array that starts with the kind and the serial.
 * Arguments are Qt D-Bus style QVariants, written with a D-Bus-like signature; descriptors ride
 * alongside through SCM_RIGHTS, and the frame refers to each by its index. Writing goes
 * EncodeFrame then WriteBody. Reading goes ReadNow into in_, then NextFrame and DecodeFrame, then
 * Handle, which keeps replies for a waiting Call and hands calls to handler_. Call blocks and
 * dispatches frames until its reply arrives or the deadline passes, and self_ keeps the socket
 * alive meanwhile.
 */
#include "host/FrameSocket.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/BusValue.h"

namespace host::bus {
namespace {

const char* const kNoReplyName = "org.freedesktop.DBus.Error.NoReply";
// Used when a call, or an answer to one, cannot be encoded.
const char* const kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
// The most descriptors one read takes along.
constexpr int kMaxFds = 16;
// How deep types may nest (a variant holding an array of variants ...).
constexpr int kMaxDepth = 32;

// Always returns false, so callers can write return Fail(...); why may be null.
bool Fail(QString* why, const QString& text) {
  if (why != nullptr) *why = text;
  return false;
}

// The one-letter basic type codes; a dictionary key must be one of these.
bool IsBasic(QChar c) { return QStringView(u"bynqiuxtdsogh").contains(c); }

// The end of the complete type that starts at at, or -1.
qsizetype TypeEnd(QStringView sig, qsizetype at, int depth = 0) {
  // Only basic codes, v, arrays and dictionaries are accepted; any other letter, parentheses
  // included, gives -1. For "a{sv}": at 0 is 'a', sig[1] is '{', sig[2] 's' is basic, TypeEnd(3)
  // on 'v' gives 4, sig[4] is '}', so the result is 5. The depth cap stops recursion on long
  // chains such as "aaaa...".
  if (at >= sig.size() || depth > kMaxDepth) return -1;
  const QChar c = sig[at];
  if (IsBasic(c) || c == u'v') return at + 1;
  if (c != u'a') return -1;
  if (at + 1 < sig.size() && sig[at + 1] == u'{') {
    if (at + 2 >= sig.size() || !IsBasic(sig[at + 2])) return -1;
    const qsizetype end = TypeEnd(sig, at + 3, depth + 1);
    if (end < 0 || end >= sig.size() || sig[end] != u'}') return -1;
    return end + 1;
  }
  return TypeEnd(sig, at + 1, depth + 1);
}

// The complete types of a signature; false when it is not one.
bool SplitSignature(QStringView sig, QList<QStringView>& types) {
  // Cuts one complete type at a time: "sad" gives "s" and "ad". An empty signature gives no types
  // and true.
  for (qsizetype at = 0; at < sig.size();) {
    const qsizetype end = TypeEnd(sig, at);
    if (end < 0) return false;
    types << sig.mid(at, end - at);
    at = end;
  }
  return true;
}

bool IsObjectPath(const QString& path) {
  // Either "/" alone or segments of letters, digits and underscores; a trailing slash or an empty
  // segment does not match.
  static const QRegularExpression form(QStringLiteral("^/([A-Za-z0-9_]+(/[A-Za-z0-9_]+)*)?$"));
  return form.match(path).hasMatch();
}

// --- Writing ------------------------------------------------------------------

bool Encode(const QVariant& v, QCborValue& out, std::vector<int>& fds, int depth);

// A value in a variant: [signature, value].
bool EncodeVariant(const QVariant& inner, QCborValue& out, std::vector<int>& fds, int depth) {
  // One QDBusVariant layer is unwrapped, so the signature and value sent are those of the held
  // value.
  const QVariant plain =
      inner.metaType() == QMetaType::fromType<QDBusVariant>() ? inner.value<QDBusVariant>().variant() : inner;
  const QString sig = SignatureOf(plain);
  QCborValue value;
  // A type SignatureOf does not know gives an empty signature and fails the whole encoding.
  if (sig.isEmpty() || !Encode(plain, value, fds, depth + 1)) return false;
  out = QCborArray{sig, value};
  return true;
}

bool Encode(const QVariant& v, QCborValue& out, std::vector<int>& fds, int depth) {
  // Lists and maps encode each element as a variant [signature, value], so they go out as av and
  // a{sv}; depth rises once per variant level.
  if (depth > kMaxDepth) return false;
  const QMetaType type = v.metaType();
  switch (type.id()) {
    case QMetaType::Bool: out = v.toBool(); return true;
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    // Every signed width becomes a CBOR integer; the receiver restores the width from the
    // signature.
    case QMetaType::LongLong: out = v.toLongLong(); return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // An unsigned value above the qint64 maximum does not fit a CBOR integer here and fails,
      // e.g. 2^63.
      if (v.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return false;
      out = static_cast<qint64>(v.toULongLong());
      return true;
    case QMetaType::Float:
    // Float is widened to double, matching its signature d.
    case QMetaType::Double: out = v.toDouble(); return true;
    case QMetaType::QString: out = v.toString(); return true;
    case QMetaType::QByteArray: out = v.toByteArray(); return true;
    case QMetaType::QStringList: {
      QCborArray a;
      // Texts in an as list are written bare, without the variant wrapper.
      for (const QString& s : v.toStringList()) a.append(s);
      out = a;
      return true;
    }
    case QMetaType::QVariantList: {
      QCborArray a;
      for (const QVariant& e : v.toList()) {
        QCborValue c;
        if (!EncodeVariant(e, c, fds, depth)) return false;
        a.append(c);
      }
      out = a;
      return true;
    }
    case QMetaType::QVariantMap: {
      QCborMap m;
      const QVariantMap map = v.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        QCborValue c;
        if (!EncodeVariant(it.value(), c, fds, depth)) return false;
        m.insert(it.key(), c);
      }
      out = m;
      return true;
    }
    default: break;
  }
  if (type == QMetaType::fromType<QDBusVariant>()) return EncodeVariant(v, out, fds, depth);
  if (type == QMetaType::fromType<QDBusObjectPath>()) {
    out = v.value<QDBusObjectPath>().path();
    return true;
  }
  if (type == QMetaType::fromType<QDBusSignature>()) {
    out = v.value<QDBusSignature>().signature();
    return true;
  }
  if (type == QMetaType::fromType<QDBusUnixFileDescriptor>()) {
    const int fd = v.value<QDBusUnixFileDescriptor>().fileDescriptor();
    if (fd < 0) return false;
    // The value sent is the descriptor's index in fds, in the order arguments are met; the first
    // descriptor argument is 0. An invalid descriptor (< 0) fails.
    out = static_cast<qint64>(fds.size());
    fds.push_back(fd);
    return true;
  }
  if (type == QMetaType::fromType<QList<int>>()) {
    QCborArray a;
    for (int i : v.value<QList<int>>()) a.append(i);
    out = a;
    return true;
  }
  if (type == QMetaType::fromType<QList<double>>()) {
    // A table of doubles in bulk: one byte string, little-endian.
    const QList<double> list = v.value<QList<double>>();
    // 8 bytes per double: 3 values give a 24-byte string.
    QByteArray bytes(list.size() * static_cast<qsizetype>(sizeof(double)), Qt::Uninitialized);
    for (qsizetype k = 0; k < list.size(); ++k) qToLittleEndian<double>(list[k], bytes.data() + k * sizeof(double));
    out = bytes;
    return true;
  }
  // Anything not listed above cannot be sent.
  return false;
}

// --- Reading ------------------------------------------------------------------

struct Reader {
  // fds are the descriptors received with the frame; used counts how many descriptor arguments
  // have taken theirs, from the front.
  const std::vector<int>& fds;
  std::size_t used = 0;

  // True only for a CBOR integer within [low, high]; n is set even when out of range.
  bool Integer(const QCborValue& c, qint64 low, qint64 high, qint64& n) {
    if (!c.isInteger()) return false;
    n = c.toInteger();
    return n >= low && n <= high;
  }

  bool Decode(QStringView type, const QCborValue& c, QVariant& out, int depth) {
    if (depth > kMaxDepth || type.isEmpty()) return false;
    qint64 n = 0;
    switch (type[0].unicode()) {
      case 'b':
        if (!c.isBool()) return false;
        out = c.toBool();
        return true;
      case 'y':
        if (!Integer(c, 0, 255, n)) return false;
        out = QVariant::fromValue<uchar>(static_cast<uchar>(n));
        return true;
      case 'n':
        if (!Integer(c, -32768, 32767, n)) return false;
        out = QVariant::fromValue<short>(static_cast<short>(n));
        return true;
      case 'q':
        if (!Integer(c, 0, 65535, n)) return false;
        out = QVariant::fromValue<ushort>(static_cast<ushort>(n));
        return true;
      case 'i':
        if (!Integer(c, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n)) return false;
        out = QVariant::fromValue<int>(static_cast<int>(n));
        return true;
      case 'u':
        if (!Integer(c, 0, std::numeric_limits<uint>::max(), n)) return false;
        out = QVariant::fromValue<uint>(static_cast<uint>(n));
        return true;
      case 'x':
        if (!c.isInteger()) return false;
        out = QVariant::fromValue<qlonglong>(c.toInteger());
        return true;
      case 't':
        // Only up to the qint64 maximum, the same limit Encode keeps.
        if (!Integer(c, 0, std::numeric_limits<qint64>::max(), n)) return false;
        out = QVariant::fromValue<qulonglong>(static_cast<qulonglong>(n));
        return true;
      case 'd':
        // A CBOR integer is accepted as well and widened to double.
        if (!c.isDouble() && !c.isInteger()) return false;
        out = c.isDouble() ? c.toDouble() : static_cast<double>(c.toInteger());
        return true;
      case 's':
        if (!c.isString()) return false;
        out = c.toString();
        return true;
      case 'o':
        if (!c.isString() || !IsObjectPath(c.toString())) return false;
        out = QVariant::fromValue(QDBusObjectPath(c.toString()));
        return true;
      case 'g': {
        QList<QStringView> parts;
        if (!c.isString() || !SplitSignature(c.toString(), parts)) return false;
        out = QVariant::fromValue(QDBusSignature(c.toString()));
        return true;
      }
      case 'h':
        // Descriptors come in the order their arguments stand in the frame.
        if (!Integer(c, static_cast<qint64>(used), static_cast<qint64>(used), n) || used >= fds.size()) return false;
        // QDBusUnixFileDescriptor keeps its own duplicate, which is why NextFrame may close the
        // received descriptor after decoding.
        out = QVariant::fromValue(QDBusUnixFileDescriptor(fds[used++]));
        return true;
      case 'v': {
        QVariant inner;
        if (!Variant(c, inner, depth)) return false;
        out = QVariant::fromValue(QDBusVariant(inner));
        return true;
      }
      case 'a': break;
      default: return false;
    }
    // For an array, element is the type after the 'a'.
    const QStringView element = type.mid(1);
    // ad and ay arrive as one byte string, the bulk form Encode writes.
    if (element == u"d" || element == u"y") {
      if (!c.isByteArray()) return false;
      const QByteArray bytes = c.toByteArray();
      if (element == u"y") {
        out = bytes;
        return true;
      }
      // The length must be a whole number of doubles: 20 bytes fail, 24 give three.
      if (bytes.size() % sizeof(double) != 0) return false;
      QList<double> list(bytes.size() / static_cast<qsizetype>(sizeof(double)));
      for (qsizetype k = 0; k < list.size(); ++k) list[k] = qFromLittleEndian<double>(bytes.constData() + k * sizeof(double));
      out = QVariant::fromValue(list);
      return true;
    }
    if (element.startsWith(u'{')) {
      // A dictionary of texts to variants, its values as plain values.
      if (element != u"{sv}" || !c.isMap()) return false;
      QVariantMap map;
      const QCborMap m = c.toMap();
      for (auto it = m.begin(); it != m.end(); ++it) {
        QVariant value;
        if (!it.key().isString() || !Variant(it.value(), value, depth)) return false;
        map.insert(it.key().toString(), FromBus(value));
      }
      out = map;
      return true;
    }
    if (!c.isArray()) return false;
    const QCborArray a = c.toArray();
    // as and ai decode to QStringList and QList<int>, the types Encode takes for them. Any other
    // array gives a QVariantList, so an av list comes back holding QDBusVariant elements.
    if (element == u"s") {
      QStringList list;
      for (const QCborValue& e : a) {
        if (!e.isString()) return false;
        list << e.toString();
      }
      out = list;
      return true;
    }
    if (element == u"i") {
      QList<int> list;
      for (const QCborValue& e : a) {
        QVariant v;
        if (!Decode(element, e, v, depth + 1)) return false;
        list << v.toInt();
      }
      out = QVariant::fromValue(list);
      return true;
    }
    QVariantList list;
    for (const QCborValue& e : a) {
      QVariant v;
      if (!Decode(element, e, v, depth + 1)) return false;
      list << v;
    }
    out = list;
    return true;
  }

  // [signature, value], the signature one complete type.
  bool Variant(const QCborValue& c, QVariant& out, int depth) {
    if (!c.isArray()) return false;
    const QCborArray a = c.toArray();
    if (a.size() != 2 || !a[0].isString()) return false;
    const QString sig = a[0].toString();
    // The signature must be exactly one complete type: "ii" gives TypeEnd 1, not 2, and fails.
    if (TypeEnd(sig, 0) != sig.size()) return false;
    return Decode(sig, a[1], out, depth + 1);
  }
};

QDBusMessage ErrorMessage(const QString& name, const QString& text) { return QDBusMessage::createError(name, text); }

// Serial 0 marks a call that wants no answer; Send uses it and Answer then stays silent.
Frame CallFrame(quint64 serial, const QString& path, const QString& interface, const QString& member,
                const QVariantList& args) {
  Frame call;
  call.kind = Frame::kCall;
  call.serial = serial;
  call.path = path;
  call.interface = interface;
  call.member = member;
  call.arguments = args;
  return call;
}

}  // namespace

// Kept in step with Encode: each type given a signature here is one Encode can write. Long maps to
// x and ULong to t whatever the platform width; an empty result means the value cannot be sent.
QString SignatureOf(const QVariant& value) {
  const QMetaType type = value.metaType();
  switch (type.id()) {
    case QMetaType::Bool: return QStringLiteral("b");
    case QMetaType::UChar: return QStringLiteral("y");
    case QMetaType::Short: return QStringLiteral("n");
    case QMetaType::UShort: return QStringLiteral("q");
    case QMetaType::Int: return QStringLiteral("i");
    case QMetaType::UInt: return QStringLiteral("u");
    case QMetaType::Long:
    case QMetaType::LongLong: return QStringLiteral("x");
    case QMetaType::ULong:
    case QMetaType::ULongLong: return QStringLiteral("t");
    case QMetaType::Float:
    case QMetaType::Double: return QStringLiteral("d");
    case QMetaType::QString: return QStringLiteral("s");
    case QMetaType::QByteArray: return QStringLiteral("ay");
    case QMetaType::QStringList: return QStringLiteral("as");
    case QMetaType::QVariantList: return QStringLiteral("av");
    case QMetaType::QVariantMap: return QStringLiteral("a{sv}");
    default: break;
  }
  if (type == QMetaType::fromType<QDBusVariant>()) return QStringLiteral("v");
  if (type == QMetaType::fromType<QDBusObjectPath>()) return QStringLiteral("o");
  if (type == QMetaType::fromType<QDBusSignature>()) return QStringLiteral("g");
  if (type == QMetaType::fromType<QDBusUnixFileDescriptor>()) return QStringLiteral("h");
  if (type == QMetaType::fromType<QList<int>>()) return QStringLiteral("ai");
  if (type == QMetaType::fromType<QList<double>>()) return QStringLiteral("ad");
  return {};
}

// The path must be non-empty and leave at least one byte of sun_path, which the zeroed address
// keeps as the terminating zero.
bool UnixAddress(const QString& path, sockaddr_un& address, QString* why) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path))
    return Fail(why, QStringLiteral("not a socket path: %1").arg(path));
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  return true;
}

// E.g. a 300-byte body gives the bytes 00 00 01 2C.
QByteArray LengthPrefix(quint32 bodySize) {
  QByteArray prefix(4, Qt::Uninitialized);
  qToBigEndian<quint32>(bodySize, prefix.data());
  return prefix;
}

// Layouts: an error is [kind, serial, name, text]; a call is [kind, serial, path, interface,
// member, signature, arguments]; a reply is [kind, serial, signature, arguments]. The signature
// joins each argument's own, so an int and a text give "is"; descriptors are collected into fds in
// argument order.
bool EncodeFrame(const Frame& frame, QByteArray& body, std::vector<int>& fds, QString* why) {
  QCborArray a{static_cast<int>(frame.kind), static_cast<qint64>(frame.serial)};
  if (frame.kind == Frame::kError) {
    a << frame.errorName << frame.errorText;
  } else {
    if (frame.kind == Frame::kCall) a << frame.path << frame.interface << frame.member;
    QString sig;
    QCborArray args;
    for (const QVariant& v : frame.arguments) {
      const QString s = SignatureOf(v);
      QCborValue c;
      if (s.isEmpty() || !Encode(v, c, fds, 0))
        return Fail(why, QStringLiteral("an argument of type %1 cannot be sent").arg(v.metaType().name()));
      sig += s;
      args.append(c);
    }
    a << sig << args;
  }
  body = QCborValue(a).toCbor();
  // The size limit is checked after encoding, on the CBOR body without its prefix.
  if (static_cast<quint64>(body.size()) > kMaxFrame) return Fail(why, QStringLiteral("the frame is too long"));
  return true;
}

bool DecodeFrame(const QByteArray& body, const std::vector<int>& fds, Frame& frame, QString* why,
                 std::size_t* fdsUsed) {
  // The body must be one CBOR value with no bytes after it.
  QCborStreamReader reader(body);
  const QCborValue value = QCborValue::fromCbor(reader);
  if (reader.lastError() != QCborError::NoError || reader.currentOffset() != body.size() || !value.isArray())
    return Fail(why, QStringLiteral("not a CBOR array"));
  const QCborArray a = value.toArray();
  // The serial must be a non-negative integer; the kind is checked further below.
  if (a.size() < 2 || !a[0].isInteger() || !a[1].isInteger() || a[1].toInteger() < 0)
    return Fail(why, QStringLiteral("no kind and serial"));
  frame = Frame{};
  frame.serial = static_cast<quint64>(a[1].toInteger());
  const qint64 kind = a[0].toInteger();
  qsizetype at = 2;
  if (kind == Frame::kError) {
    if (a.size() != 4 || !a[2].isString() || !a[3].isString()) return Fail(why, QStringLiteral("a malformed error"));
    frame.kind = Frame::kError;
    frame.errorName = a[2].toString();
    frame.errorText = a[3].toString();
    return true;
  }
  if (kind == Frame::kCall) {
    // A call needs exactly 7 items and a valid object path; interface and member are only checked
    // to be texts.
    if (a.size() != 7 || !a[2].isString() || !a[3].isString() || !a[4].isString() || !IsObjectPath(a[2].toString()))
      return Fail(why, QStringLiteral("a malformed call"));
    frame.kind = Frame::kCall;
    frame.path = a[2].toString();
    frame.interface = a[3].toString();
    frame.member = a[4].toString();
    at = 5;
  } else if (kind == Frame::kReply) {
    if (a.size() != 4) return Fail(why, QStringLiteral("a malformed reply"));
    frame.kind = Frame::kReply;
  } else {
    return Fail(why, QStringLiteral("an unknown kind of frame"));
  }
  // at is 5 for a call and 2 for a reply, where signature and arguments stand.
  if (!a[at].isString() || !a[at + 1].isArray()) return Fail(why, QStringLiteral("no signature and arguments"));
  frame.signature = a[at].toString();
  QList<QStringView> types;
  const QCborArray args = a[at + 1].toArray();
  // The count of complete types must equal the count of arguments: "is" with three arguments
  // fails.
  if (!SplitSignature(frame.signature, types) || types.size() != args.size())
    return Fail(why, QStringLiteral("the arguments do not match the signature %1").arg(frame.signature));
  Reader r{fds};
  for (qsizetype k = 0; k < types.size(); ++k) {
    QVariant v;
    if (!r.Decode(types[k], args[k], v, 0))
      return Fail(why, QStringLiteral("argument %1 is not of type %2").arg(k + 1).arg(types[k]));
    frame.arguments << v;
  }
  // Set only on success: how many received descriptors, from the front of fds, this frame took.
  if (fdsUsed != nullptr) *fdsUsed = r.used;
  return true;
}

// --- The socket ---------------------------------------------------------------

void FrameSocket::Answer::Reply(const QVariantList& out) const {
  const auto socket = socket_.lock();
  // No socket left, or serial 0 from a Send: nothing goes back.
  if (!socket || serial_ == 0) return;
  Frame reply;
  reply.kind = Frame::kReply;
  reply.serial = serial_;
  reply.arguments = out;
  // When the reply cannot be encoded but the socket is still open, the peer gets an InvalidArgs
  // error instead, so its Call does not wait until its deadline.
  if (!socket->Write(reply) && socket->IsOpen())
    Error(QLatin1String(kInvalidArgs), QStringLiteral("the answer cannot be sent"));
}

void FrameSocket::Answer::Error(const QString& name, const QString& text) const {
  const auto socket = socket_.lock();
  if (!socket || serial_ == 0) return;
  Frame error;
  error.kind = Frame::kError;
  error.serial = serial_;
  error.errorName = name;
  error.errorText = text;
  socket->Write(error);
}

FrameSocket::FrameSocket(int fd) : fd_(fd) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FrameSocket::OnReadable);
}

std::shared_ptr<FrameSocket> FrameSocket::Open(int fd) {
  // Goes once control is back in the event loop: an answer or a nested call
  // may still be on the stack when the last holder lets go.
  std::shared_ptr<FrameSocket> socket(new FrameSocket(fd), [](FrameSocket* s) {
    s->CloseFd(false);
    s->deleteLater();
  });
  // The weak self_ lets Answer reach the socket and lets Dispatch, Call and OnReadable hold it
  // alive during handlers.
  socket->self_ = socket;
  return socket;
}

std::shared_ptr<FrameSocket> FrameSocket::ConnectTo(const QString& path, QString* why) {
  sockaddr_un address;
  if (!UnixAddress(path, address, why)) return nullptr;
  // SOCK_CLOEXEC keeps the descriptor from passing to processes started by exec.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    Fail(why, QStringLiteral("cannot connect to %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return Open(fd);
}

// The destructor and Open's deleter close silently; only Close announces.
FrameSocket::~FrameSocket() { CloseFd(false); }

void FrameSocket::Close() { CloseFd(true); }

// Repeated calls do nothing once fd_ is -1. Received descriptors not yet taken by a frame are
// closed, held calls and buffered bytes dropped; closed is emitted after that, so slots see a
// closed socket.
void FrameSocket::CloseFd(bool announce) {
  if (fd_ < 0) return;
  notifier_->setEnabled(false);
  ::close(fd_);
  fd_ = -1;
  for (int fd : fdsIn_) ::close(fd);
  fdsIn_.clear();
  held_.clear();
  in_.clear();
  inAt_ = 0;
  if (announce) emit closed();
}

// Fails without closing when the frame cannot be encoded.
bool FrameSocket::Write(const Frame& frame) {
  if (fd_ < 0) return false;
  QByteArray body;
  std::vector<int> fds;
  return EncodeFrame(frame, body, fds) && WriteBody(body, fds);
}

bool FrameSocket::WriteBody(const QByteArray& body, const std::vector<int>& fds) {
  if (fd_ < 0) return false;
  // Prefix and body go out as one buffer.
  const QByteArray bytes = LengthPrefix(static_cast<quint32>(body.size())) + body;
  qsizetype at = 0;
  // With no descriptors to pass, plain send is used from the start.
  bool fdsSent = fds.empty();
  while (at < bytes.size()) {
    if (fd_ < 0) return false;
    ssize_t w = 0;
    if (!fdsSent) {
      // The descriptors go with the frame's first bytes.
      iovec io{const_cast<char*>(bytes.constData() + at), static_cast<std::size_t>(bytes.size() - at)};
      std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()), 0);
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      msg.msg_control = control.data();
      msg.msg_controllen = control.size();
      cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
      cmsg->cmsg_level = SOL_SOCKET;
      cmsg->cmsg_type = SCM_RIGHTS;
      cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
      // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, which closes the socket, instead
      // of a signal.
      w = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    } else {
      w = ::send(fd_, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at), MSG_NOSIGNAL);
    }
    if (w > 0) {
      at += w;
      fdsSent = true;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer's buffer is full: take in what it sends meanwhile, so that
      // two ends writing at once do not wait on each other.
      pollfd p{fd_, POLLOUT | POLLIN, 0};
      // Waits at most 60 s; a timeout or a poll error closes and announces.
      if (::poll(&p, 1, 60000) <= 0) {
        CloseFd(true);
        return false;
      }
      // Incoming bytes are only buffered here, not dispatched; they wait for the next Dispatch.
      if ((p.revents & POLLIN) != 0 && !ReadNow()) return false;
      continue;
    }
    // Any other error, or zero bytes written, ends the connection.
    CloseFd(true);
    return false;
  }
  return true;
}

bool FrameSocket::ReadNow() {
  while (fd_ >= 0) {
    // No more than a frame's worth ahead: the rest waits in the socket.
    if (in_.size() - inAt_ > static_cast<qsizetype>(kMaxFrame) + 4) return true;
    char chunk[65536];
    char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    iovec io{chunk, sizeof(chunk)};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec.
    const ssize_t r = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // r == 0 means the peer closed its end.
    if (r <= 0) {
      CloseFd(true);
      return false;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The descriptor count follows from the message length minus the header: room for 2 ints
      // gives n = 2.
      const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const int* received = reinterpret_cast<const int*>(CMSG_DATA(c));
      for (std::size_t k = 0; k < n; ++k) fdsIn_.push_back(received[k]);
    }
    if ((msg.msg_flags & MSG_CTRUNC) != 0) {
      // Descriptors were lost: the frames no longer match them.
      CloseFd(true);
      return false;
    }
    // A fully consumed buffer is reset before appending, so it does not keep growing.
    if (inAt_ > 0 && inAt_ == in_.size()) {
      in_.clear();
      inAt_ = 0;
    }
    in_.append(chunk, r);
    // A short read means the socket is drained for now; a full 64 KiB chunk loops to read more.
    if (static_cast<std::size_t>(r) < sizeof(chunk)) return true;
  }
  return false;
}

// Waits up to timeoutMs for input; a timeout or EINTR returns true with nothing read, false only
// when the socket is closed.
bool FrameSocket::ReadSome(int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  const int n = ::poll(&p, 1, timeoutMs);
  if (n < 0 && errno != EINTR) {
    CloseFd(true);
    return false;
  }
  return n <= 0 || ReadNow();
}

bool FrameSocket::HasFrame() const {
  quint32 length = 0;
  // A zero or oversized length also counts, so that NextFrame gets to see it and close the
  // connection.
  return FrameLength(length) && (length == 0 || length > kMaxFrame || in_.size() - inAt_ >= 4 + static_cast<qsizetype>(length));
}

bool FrameSocket::FrameLength(quint32& length) const {
  if (fd_ < 0 || in_.size() - inAt_ < 4) return false;
  length = qFromBigEndian<quint32>(in_.constData() + inAt_);
  return true;
}

bool FrameSocket::NextFrame(Frame& frame) {
  quint32 length = 0;
  if (!FrameLength(length)) return false;
  const qsizetype have = in_.size() - inAt_;
  if (length == 0 || length > kMaxFrame) {
    // Not a frame this end takes: the connection ends here.
    CloseFd(true);
    return false;
  }
  if (have < 4 + static_cast<qsizetype>(length)) return false;
  const QByteArray body = in_.mid(inAt_ + 4, length);
  inAt_ += 4 + static_cast<qsizetype>(length);
  // Compacts when the buffer is used up, or when more than 1 MiB of consumed bytes sits at its
  // front.
  if (inAt_ == in_.size() || inAt_ > (1 << 20)) {
    in_.remove(0, inAt_);
    inAt_ = 0;
  }
  std::size_t used = 0;
  const bool ok = DecodeFrame(body, fdsIn_, frame, nullptr, &used);
  // The descriptors this frame took are closed and dropped from the front; the rest wait for later
  // frames.
  for (std::size_t k = 0; k < used; ++k) ::close(fdsIn_[k]);
  fdsIn_.erase(fdsIn_.begin(), fdsIn_.begin() + static_cast<std::ptrdiff_t>(used));
  // A frame that does not decode ends the connection.
  if (!ok) {
    CloseFd(true);
    return false;
  }
  return true;
}

void FrameSocket::Handle(Frame& frame, bool holdCompletions) {
  if (frame.kind != Frame::kCall) {
    // Replies and errors are kept only while a Call waits for that serial; late or unknown ones
    // are dropped.
    if (waiting_.count(frame.serial) != 0) answers_[frame.serial] = std::move(frame);
    return;
  }
  // Only serial-0 calls are held back; calls with a serial still reach the handler, even inside a
  // blocking Call.
  if (holdCompletions && frame.serial == 0) {
    held_.push_back(std::move(frame));
    return;
  }
  const Answer answer(self_, frame.serial);
  // Ping is answered with an empty reply without reaching the handler.
  if (frame.interface == QLatin1String("org.freedesktop.DBus.Peer") && frame.member == QLatin1String("Ping")) {
    answer.Reply({});
    return;
  }
  if (handler_) {
    // The handler answers through answer, now or later, as long as the socket lives.
    handler_(frame, answer);
  } else {
    answer.Error(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("nothing is served here"));
  }
}

void FrameSocket::Dispatch(bool holdCompletions) {
  const auto keep = self_.lock();
  if (!holdCompletions) {
    // Held calls run first, in arrival order, before newly read frames; the loop stops if a
    // handler closes the socket.
    while (!held_.empty() && fd_ >= 0) {
      Frame first = std::move(held_.front());
      held_.erase(held_.begin());
      Handle(first, false);
    }
  }
  Frame frame;
  while (NextFrame(frame)) Handle(frame, holdCompletions);
}

void FrameSocket::OnReadable() {
  const auto keep = self_.lock();
  // ReadNow false means the socket closed, so nothing is dispatched.
  if (ReadNow()) Dispatch();
}

QDBusMessage FrameSocket::Call(const QString& path, const QString& interface, const QString& member,
                               const QVariantList& args, int timeoutMs) {
  const auto keep = self_.lock();
  if (fd_ < 0) return ErrorMessage(QLatin1String(kNotSentName), QStringLiteral("the direct socket is closed"));
  // Serials count up from nextSerial_; Send's 0 stays apart from them if nextSerial_ starts above
  // 0.
  const Frame call = CallFrame(nextSerial_++, path, interface, member, args);
  // Encoded once: a call whose arguments cannot be sent never leaves.
  QString why;
  QByteArray body;
  std::vector<int> fds;
  if (!EncodeFrame(call, body, fds, &why)) return ErrorMessage(QLatin1String(kInvalidArgs), why);
  // The serial is registered before writing, so Handle keeps the answer whichever Dispatch reads
  // it.
  waiting_.insert(call.serial);
  const QDeadlineTimer deadline(timeoutMs);
  QDBusMessage result;
  const bool sent = WriteBody(body, fds);
  if (!sent) result = ErrorMessage(QLatin1String(kNotSentName), QStringLiteral("the direct socket is closed"));
  if (sent) {
    QTimer wake;  // ends an event loop's wait at the deadline
    for (;;) {
      // When the event loop is not pumped, serial-0 calls are held so they do not run inside this
      // call; when it is, everything dispatches, and a handler may itself call Call.
      Dispatch(!pumpEvents_);
      const auto it = answers_.find(call.serial);
      if (it != answers_.end()) {
        // The answer becomes a QDBusMessage by building a matching method call and making its
        // reply or error reply.
        const QDBusMessage sent = QDBusMessage::createMethodCall(QString(), path, interface, member);
        result = it->second.kind == Frame::kReply ? sent.createReply(it->second.arguments)
                                                  : sent.createErrorReply(it->second.errorName, it->second.errorText);
        answers_.erase(it);
        break;
      }
      if (fd_ < 0 || deadline.hasExpired()) break;
      // Capped at 2^30 ms to fit an int; a negative timeoutMs gives a deadline that never expires,
      // whose remaining time -1 makes poll wait without limit.
      const int left = static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1 << 30));
      if (pumpEvents_) {
        // Reads first: a closed socket loops back to the fd_ check, and a frame already buffered
        // loops back to be dispatched without waiting; otherwise wake ends the wait at the
        // deadline.
        if (!ReadNow()) continue;
        if (HasFrame()) continue;
        wake.start(left);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      } else {
        // Without the event loop, only this socket is waited on.
        ReadSome(left);
      }
    }
  }
  // Once the serial is gone, Handle drops any late answer to it.
  waiting_.erase(call.serial);
  // Frames read past the answer, and calls kept back, wait for the event loop.
  if (HasFrame() || (!held_.empty() && fd_ >= 0))
    QMetaObject::invokeMethod(this, [this] { Dispatch(); }, Qt::QueuedConnection);
  // No message means no answer: the text tells a closed socket from a passed deadline.
  if (result.type() == QDBusMessage::InvalidMessage)
    result = ErrorMessage(QLatin1String(kNoReplyName),
                          fd_ < 0 ? QStringLiteral("the direct socket closed") : QStringLiteral("no answer in time"));
  return result;
}

bool FrameSocket::Send(const QString& path, const QString& interface, const QString& member,
                       const QVariantList& args) {
  // Serial 0: the receiver's Answer sends nothing back and nothing waits here; the result says
  // only whether the frame was written.
  return Write(CallFrame(0, path, interface, member, args));
}

}  // namespace host::bus
