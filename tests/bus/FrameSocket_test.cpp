// The frames of the direct socket: every argument type arrives as the type a
// handler gets from Qt D-Bus, a frame that is not whole or not well formed is
// never handed on, a frame over the bound closes the connection, and a call
// that arrives while a call waits is answered nested.
#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QCborArray>
#include <QCborValue>
#include <QElapsedTimer>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "host/BusValue.h"
#include "common/PumpUntil.h"
#include "host/FrameSocket.h"

namespace {

using host::bus::DecodeFrame;
using host::bus::EncodeFrame;
using host::bus::Frame;
using host::bus::FrameSocket;

// A memory file holding text, as a host hands over a point table.
QDBusUnixFileDescriptor MemoryFile(const QByteArray& text) {
  const int fd = ::memfd_create("frame-test", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, text.constData(), static_cast<std::size_t>(text.size())), text.size());
  QDBusUnixFileDescriptor file(fd);
  ::close(fd);
  return file;
}

QByteArray ContentOf(const QDBusUnixFileDescriptor& file) {
  QByteArray text(64, '\0');
  const ssize_t n = ::pread(file.fileDescriptor(), text.data(), static_cast<std::size_t>(text.size()), 0);
  return n < 0 ? QByteArray() : text.left(n);
}

struct TypeRow {
  const char* name;
  std::function<QVariant()> value;
  const char* signature;
};
void PrintTo(const TypeRow& row, std::ostream* os) { *os << row.name; }

class ArgumentTypes : public ::testing::TestWithParam<TypeRow> {};

// An argument goes out with the signature Qt D-Bus would give it and comes
// back as the same Qt type with the same value.
TEST_P(ArgumentTypes, RoundTripAsQtDBusHandsThem) {
  qDBusRegisterMetaType<QList<int>>();
  qDBusRegisterMetaType<QList<double>>();
  const QVariant sent = GetParam().value();
  EXPECT_EQ(host::bus::SignatureOf(sent).toStdString(), GetParam().signature);
  EXPECT_EQ(QString::fromLatin1(QDBusMetaType::typeToSignature(sent.metaType())).toStdString(), GetParam().signature);

  Frame call;
  call.serial = 7;
  call.path = QStringLiteral("/org/tracera/Agent/Object1");
  call.interface = QStringLiteral("org.tracera.Agent.ScanCircle");
  call.member = QStringLiteral("Initialize");
  call.arguments = {sent, 42};
  QByteArray body;
  std::vector<int> fds;
  ASSERT_TRUE(EncodeFrame(call, body, fds));
  Frame got;
  QString why;
  std::size_t used = 0;
  ASSERT_TRUE(DecodeFrame(body, fds, got, &why, &used)) << why.toStdString();
  EXPECT_EQ(used, fds.size());
  EXPECT_EQ(got.kind, Frame::kCall);
  EXPECT_EQ(got.serial, 7u);
  EXPECT_EQ(got.path, call.path);
  EXPECT_EQ(got.member, call.member);
  EXPECT_EQ(got.signature.toStdString(), std::string(GetParam().signature) + "i");
  ASSERT_EQ(got.arguments.size(), 2);
  const QVariant& back = got.arguments[0];
  EXPECT_EQ(back.metaType(), sent.metaType()) << back.metaType().name();
  if (sent.metaType() == QMetaType::fromType<QDBusUnixFileDescriptor>()) {
    EXPECT_EQ(ContentOf(back.value<QDBusUnixFileDescriptor>()), ContentOf(sent.value<QDBusUnixFileDescriptor>()));
  } else if (sent.metaType() == QMetaType::fromType<QDBusVariant>()) {
    // The value inside keeps its own type (an n stays a 16-bit integer).
    const QVariant inner = back.value<QDBusVariant>().variant();
    EXPECT_EQ(inner.metaType(), sent.value<QDBusVariant>().variant().metaType()) << inner.metaType().name();
    EXPECT_EQ(inner, sent.value<QDBusVariant>().variant());
  } else {
    EXPECT_EQ(host::bus::FromBus(back), host::bus::FromBus(sent));
  }
  EXPECT_EQ(got.arguments[1].metaType().id(), QMetaType::Int);
}

INSTANTIATE_TEST_SUITE_P(
    EachType, ArgumentTypes,
    ::testing::Values(
        TypeRow{"Boolean", [] { return QVariant(true); }, "b"},
        TypeRow{"Byte", [] { return QVariant::fromValue<uchar>(200); }, "y"},
        TypeRow{"Integer16", [] { return QVariant::fromValue<short>(-12345); }, "n"},
        TypeRow{"Unsigned16", [] { return QVariant::fromValue<ushort>(65000); }, "q"},
        TypeRow{"Integer32", [] { return QVariant::fromValue<int>(-2000000000); }, "i"},
        TypeRow{"Unsigned32", [] { return QVariant::fromValue<uint>(4000000000u); }, "u"},
        TypeRow{"Integer64", [] { return QVariant::fromValue<qlonglong>(-(1LL << 52)); }, "x"},
        TypeRow{"Unsigned64", [] { return QVariant::fromValue<qulonglong>(1ULL << 60); }, "t"},
        TypeRow{"Double", [] { return QVariant(0.1); }, "d"},
        TypeRow{"Text", [] { return QVariant(QStringLiteral("BM 22.5,20,0 \u00b5m")); }, "s"},
        TypeRow{"ObjectPath", [] { return QVariant::fromValue(QDBusObjectPath("/example/Context")); }, "o"},
        TypeRow{"Signature", [] { return QVariant::fromValue(QDBusSignature("a{sv}")); }, "g"},
        TypeRow{"VariantOfInteger16",
                [] { return QVariant::fromValue(QDBusVariant(QVariant::fromValue<short>(-1))); }, "v"},
        TypeRow{"VariantOfTexts",
                [] { return QVariant::fromValue(QDBusVariant(QStringList{"CQ XY,10,20,11.8,0,360", "RN 0"})); },
                "v"},
        TypeRow{"Texts", [] { return QVariant(QStringList{"AL", "", "KD 0.3"}); }, "as"},
        TypeRow{"Integers", [] { return QVariant::fromValue(QList<int>{0, -1, 1000000}); }, "ai"},
        TypeRow{"DoublesInBulk",
                [] { return QVariant::fromValue(QList<double>{1.5, -0.0, 1e-300, 333.4375, 1e300}); }, "ad"},
        TypeRow{"Bytes", [] { return QVariant(QByteArray("\x00\x01\xff", 3)); }, "ay"},
        TypeRow{"Variants",
                [] {
                  return QVariant(QVariantList{QVariant::fromValue(QDBusVariant(QStringLiteral("TU 0.05"))),
                                               QVariant::fromValue(QDBusVariant(2.5)),
                                               QVariant::fromValue(QDBusVariant(QVariant::fromValue<short>(1)))});
                },
                "av"},
        TypeRow{"Answers",
                [] {
                  return QVariant(QVariantMap{{"s0", -190},
                                              {"s7", 2.5},
                                              {"MpOnline", false},
                                              {"Answers", QVariantMap{{"s8", 3.0}, {"s1", 2}}}});
                },
                "a{sv}"},
        TypeRow{"FileDescriptor", [] { return QVariant::fromValue(MemoryFile("points")); }, "h"}),
    [](const ::testing::TestParamInfo<TypeRow>& info) { return std::string(info.param.name); });

// A reply and an error keep what they answer and what they say.
TEST(Frames, RepliesAndErrorsCarryTheirSerial) {
  Frame reply;
  reply.kind = Frame::kReply;
  reply.serial = 99;
  reply.arguments = {3, QVariantMap{{"s0", 0}}};
  Frame error;
  error.kind = Frame::kError;
  error.serial = 100;
  error.errorName = QStringLiteral("org.tracera.Error.RuntimeError");
  error.errorText = QStringLiteral("error 91 (AgentTracera): Object variable or With block variable not set");
  for (const Frame& sent : {reply, error}) {
    QByteArray body;
    std::vector<int> fds;
    ASSERT_TRUE(EncodeFrame(sent, body, fds));
    Frame got;
    ASSERT_TRUE(DecodeFrame(body, fds, got));
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_EQ(got.serial, sent.serial);
    EXPECT_EQ(got.errorName, sent.errorName);
    EXPECT_EQ(got.errorText, sent.errorText);
    EXPECT_EQ(got.signature, sent.kind == Frame::kReply ? QStringLiteral("ia{sv}") : QString());
  }
}

// No cut of a whole frame's body is a frame.
TEST(Frames, ATruncatedBodyIsNoFrame) {
  Frame call;
  call.serial = 3;
  call.path = QStringLiteral("/org/tracera/Host/Context");
  call.interface = QStringLiteral("org.tracera.Host.Context");
  call.member = QStringLiteral("CommandPost");
  call.arguments = {QVariant::fromValue(QDBusVariant(QStringLiteral("AL"))), true, true};
  QByteArray body;
  std::vector<int> fds;
  ASSERT_TRUE(EncodeFrame(call, body, fds));
  for (qsizetype k = 0; k < body.size(); ++k) {
    Frame got;
    EXPECT_FALSE(DecodeFrame(body.left(k), fds, got)) << "cut at " << k;
  }
}

// A value that is not of its type is refused with the frame.
struct MismatchRow {
  const char* name;
  const char* signature;
  QCborValue value;
};
void PrintTo(const MismatchRow& row, std::ostream* os) { *os << row.name; }
class Mismatches : public ::testing::TestWithParam<MismatchRow> {};

TEST_P(Mismatches, AreNoFrame) {
  QCborArray args{GetParam().value};
  const QCborArray frame{1, 5, "/org/tracera/Agent", "org.tracera.Agent.Factory", "Create", GetParam().signature, args};
  Frame got;
  QString why;
  EXPECT_FALSE(DecodeFrame(QCborValue(frame).toCbor(), {}, got, &why));
  EXPECT_FALSE(why.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, Mismatches,
    ::testing::Values(MismatchRow{"Integer16OutOfRange", "n", QCborValue(70000)},
                      MismatchRow{"TextForAnInteger", "i", QCborValue("1")},
                      MismatchRow{"IntegerForABoolean", "b", QCborValue(1)},
                      MismatchRow{"MalformedObjectPath", "o", QCborValue("org/tracera//x")},
                      MismatchRow{"VariantWithoutSignature", "v", QCborValue(QCborArray{5})},
                      MismatchRow{"VariantOfTwoTypes", "v", QCborValue(QCborArray{"ii", 5})},
                      MismatchRow{"DoublesNotInWholeEights", "ad", QCborValue(QByteArray(12, '\0'))},
                      MismatchRow{"DescriptorNotPassed", "h", QCborValue(0)},
                      MismatchRow{"UnknownType", "(ii)", QCborValue(QCborArray{1, 2})},
                      MismatchRow{"MoreArgumentsThanSignature", "", QCborValue(1)}),
    [](const ::testing::TestParamInfo<MismatchRow>& info) { return std::string(info.param.name); });

// --- On a socket ---------------------------------------------------------------

using tests::PumpUntil;

// Bytes that reach a socket from a peer that writes anything it likes.
struct BadBytesRow {
  const char* name;
  std::function<QByteArray()> bytes;
  bool thenHangUp;  // the peer closes its end after writing
};
void PrintTo(const BadBytesRow& row, std::ostream* os) { *os << row.name; }
class BadBytes : public ::testing::TestWithParam<BadBytesRow> {};

QByteArray Prefixed(const QByteArray& body) { return host::bus::LengthPrefix(static_cast<quint32>(body.size())) + body; }

// The socket closes and nothing reaches its handler.
TEST_P(BadBytes, CloseTheConnectionAndReachNoHandler) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::shared_ptr<FrameSocket> socket = FrameSocket::Open(pair[0]);
  int handled = 0;
  socket->SetCallHandler([&](const Frame&, const FrameSocket::Answer&) { ++handled; });
  const QByteArray bytes = GetParam().bytes();
  ASSERT_EQ(::write(pair[1], bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
  if (GetParam().thenHangUp) ::shutdown(pair[1], SHUT_WR);
  EXPECT_TRUE(PumpUntil([&] { return !socket->IsOpen(); })) << "the connection stayed open";
  EXPECT_EQ(handled, 0);
  ::close(pair[1]);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, BadBytes,
    ::testing::Values(
        // Only its length is sent: the socket must not wait for 64 MiB, nor make room for them.
        BadBytesRow{"LengthOverTheBound", [] { return host::bus::LengthPrefix(host::bus::kMaxFrame + 1); }, false},
        BadBytesRow{"LengthOfFourGigabytes", [] { return QByteArray(4, '\xff'); }, false},
        BadBytesRow{"EmptyFrame", [] { return host::bus::LengthPrefix(0); }, false},
        BadBytesRow{"NotCbor", [] { return Prefixed(QByteArray("\xff\xfe\xfd garbage", 12)); }, false},
        BadBytesRow{"UnknownKind", [] { return Prefixed(QCborValue(QCborArray{9, 1}).toCbor()); }, false},
        BadBytesRow{"TrailingBytes",
                    [] { return Prefixed(QCborValue(QCborArray{2, 1, "", QCborArray{}}).toCbor() + "x"); }, false},
        BadBytesRow{"TruncatedFrame",
                    [] { return host::bus::LengthPrefix(100) + QCborValue(QCborArray{1, 1}).toCbor(); }, true}),
    [](const ::testing::TestParamInfo<BadBytesRow>& info) { return std::string(info.param.name); });

// A calls B; B, before it answers, calls A back; A answers the inner call
// while it waits for its own, and both answers reach their callers.
TEST(FrameSockets, ACallArrivingDuringAWaitIsAnsweredNested) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::shared_ptr<FrameSocket> a = FrameSocket::Open(pair[0]);
  std::shared_ptr<FrameSocket> b = FrameSocket::Open(pair[1]);
  a->SetPumpEvents(true);
  b->SetPumpEvents(true);
  QStringList order;
  a->SetCallHandler([&](const Frame& call, const FrameSocket::Answer& answer) {
    order << "A handles " + call.member;
    answer.Reply({QVariant::fromValue<short>(1033)});
  });
  b->SetCallHandler([&](const Frame& call, const FrameSocket::Answer& answer) {
    order << "B handles " + call.member;
    const QDBusMessage inner = b->Call("/ctx", "org.tracera.Host.Context", "Language", {}, 10000);
    order << "B got " + inner.arguments().value(0).toString();
    EXPECT_EQ(inner.arguments().value(0).metaType().id(), QMetaType::Short);
    answer.Reply({QVariant::fromValue(QDBusObjectPath("/org/tracera/Agent/Object1")), inner.arguments().value(0)});
  });
  const QDBusMessage outer = a->Call("/org/tracera/Agent", "", "Create", {QStringLiteral("AgentTracera.Agent")}, 10000);
  ASSERT_EQ(outer.type(), QDBusMessage::ReplyMessage) << outer.errorMessage().toStdString();
  EXPECT_EQ(outer.arguments().value(0).value<QDBusObjectPath>().path(), QStringLiteral("/org/tracera/Agent/Object1"));
  EXPECT_EQ(order.join(" / ").toStdString(), "B handles Create / A handles Language / B got 1033");
}

// Frames as a peer writes them.
QByteArray Whole(const Frame& frame) {
  QByteArray body;
  std::vector<int> fds;
  EXPECT_TRUE(EncodeFrame(frame, body, fds));
  return Prefixed(body);
}

// The agent's side of a wait: it reads the socket alone. A call that wants
// an answer is answered while the wait lasts; a completion that came before
// the reply is handled after the reply, in its order, never before it.
TEST(FrameSockets, AWaitOnTheSocketAloneAnswersCallsAndKeepsCompletionsForAfter) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::shared_ptr<FrameSocket> agent = FrameSocket::Open(pair[0]);
  bool waiting = false;
  QStringList seen;
  agent->SetCallHandler([&](const Frame& call, const FrameSocket::Answer& answer) {
    seen << call.member + (waiting ? " during the wait" : " after it");
    answer.Reply({QVariant::fromValue<short>(-1)});
  });
  // The host has already written: a call of its own, the completion, the reply.
  Frame hostCall;
  hostCall.serial = 5;
  hostCall.path = QStringLiteral("/org/tracera/Agent/Object1");
  hostCall.member = QStringLiteral("IsActive");
  Frame completion;
  completion.serial = 0;
  completion.path = hostCall.path;
  completion.interface = QStringLiteral("org.tracera.Agent.HostCalls");
  completion.member = QStringLiteral("CommandCompleteWithAnswers");
  completion.arguments = {1, QVariantMap{{"s0", 0}}};
  Frame reply;
  reply.kind = Frame::kReply;
  reply.serial = 1;  // the agent's first call
  reply.arguments = {1, QVariantMap{{"s0", 0}}};
  const QByteArray written = Whole(hostCall) + Whole(completion) + Whole(reply);
  ASSERT_EQ(::write(pair[1], written.constData(), static_cast<std::size_t>(written.size())), written.size());

  waiting = true;
  const QDBusMessage post = agent->Call("/example/Context", "org.tracera.Host.Context", "CommandPost",
                                        {QVariant::fromValue(QDBusVariant(QStringLiteral("AL"))), true, true}, 10000);
  waiting = false;
  ASSERT_EQ(post.type(), QDBusMessage::ReplyMessage) << post.errorMessage().toStdString();
  EXPECT_EQ(post.arguments().value(0).toInt(), 1);
  EXPECT_EQ(seen, QStringList{"IsActive during the wait"});
  EXPECT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, QStringList({"IsActive during the wait", "CommandCompleteWithAnswers after it"}));

  // What the host read: the agent's call, then the answer to its own.
  QByteArray got(65536, '\0');
  const ssize_t n = ::read(pair[1], got.data(), static_cast<std::size_t>(got.size()));
  ASSERT_GT(n, 8);
  got.truncate(n);
  Frame first, second;
  const quint32 length = qFromBigEndian<quint32>(got.constData());
  ASSERT_TRUE(DecodeFrame(got.mid(4, length), {}, first));
  const QByteArray rest = got.mid(4 + length);
  ASSERT_TRUE(DecodeFrame(rest.mid(4, qFromBigEndian<quint32>(rest.constData())), {}, second));
  EXPECT_EQ(first.member, QStringLiteral("CommandPost"));
  EXPECT_EQ(first.signature, QStringLiteral("vbb"));
  EXPECT_EQ(second.kind, Frame::kReply);
  EXPECT_EQ(second.serial, 5u);
  EXPECT_EQ(second.signature, QStringLiteral("n"));
  ::close(pair[1]);
}

// A call that wants no reply gets none; an error travels back by name; a
// closed socket answers every later call at once: it was never sent.
TEST(FrameSockets, NoReplyErrorsAndAClosedPeer) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::shared_ptr<FrameSocket> a = FrameSocket::Open(pair[0]);
  std::shared_ptr<FrameSocket> b = FrameSocket::Open(pair[1]);
  a->SetPumpEvents(true);
  QStringList seen;
  b->SetCallHandler([&](const Frame& call, const FrameSocket::Answer& answer) {
    seen << call.member + (answer.Wanted() ? " wants" : " wants none");
    if (call.member == QLatin1String("Fail")) {
      answer.Error("org.tracera.Error.RuntimeError", "error 5 (x): no");
    } else {
      answer.Reply({});  // nothing is sent for a call that wants none
    }
  });
  ASSERT_TRUE(a->Send("/o", "org.tracera.Agent.HostCalls", "CommandCompleteWithAnswers", {1, QVariantMap{}}));
  const QDBusMessage failed = a->Call("/o", "", "Fail", {}, 10000);
  EXPECT_EQ(failed.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(failed.errorName(), QStringLiteral("org.tracera.Error.RuntimeError"));
  EXPECT_EQ(failed.errorMessage(), QStringLiteral("error 5 (x): no"));
  const QDBusMessage ok = a->Call("/o", "", "Name", {}, 10000);
  EXPECT_EQ(ok.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(seen, QStringList({"CommandCompleteWithAnswers wants none", "Fail wants", "Name wants"}));
  b.reset();
  EXPECT_TRUE(PumpUntil([&] { return !a->IsOpen(); }));
  EXPECT_EQ(a->Call("/o", "", "Name", {}, 10000).errorName().toStdString(), host::bus::kNotSentName);
}

}  // namespace
