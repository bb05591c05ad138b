/*
 * Exercises QObjectLateBound, which reaches a QObject's properties and invokable methods by name
 * or by a numeric identifier from IdOfName, together with the ObjectFactory that builds such
 * objects from registered ProgIds. Probe and Tables play host objects: properties serve Get and
 * Let, put_-prefixed invokables take indexed writes, and overloads are chosen by argument count.
 * Every failure surfaces as support::RuntimeError: a missing member as kMemberNotSupported, an
 * error raised inside a member with its own number and text, and a destroyed target as
 * kObjectNotSet. TryGetElement and TryLetElement take their direct path only for one element shape
 * and report false for any other.
 */
#include "host/LateBound.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "support/RuntimeError.h"

namespace {

// s0 is readable and writable, Inches is read-only, s9 and put_s9 index a 2×3 table, and Echo is
// overloaded by argument count.
class Probe : public QObject {
  Q_OBJECT
  Q_PROPERTY(int s0 READ s0 WRITE setS0)
  Q_PROPERTY(bool Inches READ Inches)

 public:
  int s0() const { return s0_; }
  void setS0(int v) { s0_ = v; }
  bool Inches() const { return true; }

  Q_INVOKABLE double s9(int i, int c) const { return points_[i][c]; }
  Q_INVOKABLE void put_s9(int i, int c, double v) { points_[i][c] = v; }
  // Keeps the first and third arguments so the test can check that the list arrived unconverted
  // and the 0 arrived as false.
  Q_INVOKABLE int CommandPost(const QVariant& v, bool, bool vError) {
    last_ = v;
    lastError_ = vError;
    return 7;
  }
  // Raises through support::Raise so the test can check how the wrapper passes on an error thrown
  // inside a member.
  Q_INVOKABLE void Fail() { support::Raise(1234, "Probe", "controller gone"); }
  Q_INVOKABLE QString Echo(const QString& s) { return s; }
  Q_INVOKABLE QString Echo(const QString& a, const QString& b) { return a + b; }

  QVariant last_;
  bool lastError_ = false;

 private:
  int s0_ = 0;
  double points_[2][3] = {};
};

TEST(LateBound, ReadsAndWritesPropertiesAndIndexedMembers) {
  Probe probe;
  host::QObjectLateBound obj(&probe);
  // Let without indices goes through the property's WRITE accessor. With indices it reaches
  // put_s9, with the value after the indices, as the following read through s9 shows.
  obj.Let("s0", -190);
  EXPECT_EQ(obj.Get("s0").toInt(), -190);
  EXPECT_TRUE(obj.Get("Inches").toBool());
  obj.Let("s9", 2.5, {1, 2});
  EXPECT_DOUBLE_EQ(obj.Get("s9", {1, 2}).toDouble(), 2.5);
}

// The QVariantList reaches the QVariant parameter as the list itself, while the int 0 is converted
// for the bool parameter.
TEST(LateBound, PassesVariantsUnconvertedAndConvertsTheRest) {
  Probe probe;
  host::QObjectLateBound obj(&probe);
  const QVariantList batch{QString("BF"), QString("KD 0.05")};
  EXPECT_EQ(obj.Call("CommandPost", {batch, true, 0}).toInt(), 7);
  EXPECT_EQ(probe.last_.toList(), batch);
  EXPECT_FALSE(probe.lastError_);
  // Echo has one- and two-argument overloads, and the number of arguments given picks between
  // them.
  EXPECT_EQ(obj.Call("Echo", {"a", "b"}).toString(), "ab");
  EXPECT_EQ(obj.Call("Echo", {"a"}).toString(), "a");
}

// The wrapper holds raw without owning it. Once probe is destroyed, a Get raises kObjectNotSet
// rather than reaching the object.
TEST(LateBound, FailuresAreRunTimeErrors) {
  auto probe = std::make_unique<Probe>();
  Probe* raw = probe.get();
  host::QObjectLateBound weak(raw);
  try {
    weak.Call("NoSuchMember");
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kMemberNotSupported);
  }
  try {
    weak.Call("Fail");
    FAIL();
  } catch (const support::RuntimeError& e) {
    // The member's own number and description come through unchanged, not replaced by a generic
    // code.
    EXPECT_EQ(e.Number(), 1234);
    EXPECT_EQ(e.Description(), "controller gone");
  }
  probe.reset();
  try {
    weak.Get("s0");
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kObjectNotSet);
  }
}

// Access by identifier reaches the same storage as access by name: the value set with LetById is
// read back both ways.
TEST(LateBound, CallsByIdentifierReachTheSameMembersAsByName) {
  Probe probe;
  host::QObjectLateBound obj(&probe);
  const host::DispId s9 = obj.IdOfName("s9");
  const host::DispId s0 = obj.IdOfName("s0");
  const host::DispId echo = obj.IdOfName("Echo");
  EXPECT_EQ(obj.IdOfName("s9"), s9);  // one name, one identifier
  EXPECT_NE(s9, s0);
  // Calls by identifier take their indices as a fixed-size QVariant array instead of the braced
  // list used by name.
  const std::array<QVariant, 2> at{1, 2};
  obj.LetById(s9, 4.5, at);
  EXPECT_DOUBLE_EQ(obj.GetById(s9, at).toDouble(), 4.5);
  EXPECT_DOUBLE_EQ(obj.Get("s9", {1, 2}).toDouble(), 4.5);
  obj.LetById(s0, -191);
  EXPECT_EQ(obj.GetById(s0).toInt(), -191);
  // Overloads are still chosen by the number of arguments.
  const std::array<QVariant, 2> two{QString("a"), QString("b")};
  const std::array<QVariant, 1> one{QString("c")};
  EXPECT_EQ(obj.GetById(echo, two).toString(), "ab");
  EXPECT_EQ(obj.GetById(echo, one).toString(), "c");
  // A number where a text is expected converts; a list does not.
  const std::array<QVariant, 1> number{7};
  EXPECT_EQ(obj.GetById(echo, number).toString(), "7");
}

// IdOfName gives an identifier even for a name the object lacks, and the failure comes only when
// that identifier is used. An arbitrary identifier such as 12345 fails the same way.
TEST(LateBound, IdentifiersOfMissingMembersFailWhenCalled) {
  auto probe = std::make_unique<Probe>();
  host::QObjectLateBound obj(probe.get());
  const host::DispId missing = obj.IdOfName("NoSuchMember");
  const host::DispId s0 = obj.IdOfName("s0");
  try {
    obj.GetById(missing);
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kMemberNotSupported);
  }
  try {
    obj.GetById(12345);
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kMemberNotSupported);
  }
  try {
    // A property without a WRITE accessor counts as a missing member when written.
    obj.LetById(obj.IdOfName("Inches"), false);  // read-only
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kMemberNotSupported);
  }
  // Identifiers taken while the object lived raise kObjectNotSet once it is destroyed.
  probe.reset();
  try {
    obj.GetById(s0);
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kObjectNotSet);
  }
}

// Tables whose members have other shapes than s9(int, int) -> double: only
// the exact shape is called directly; the rest go through the general call.
class Tables : public QObject {
  Q_OBJECT

 public:
  // Worked values: exact(3, 4) is 3*10 + 4 + 0.5 = 34.5, and put_exact(3, 4, 0.25) stores 300 + 40
  // + 0.25 = 340.25.
  Q_INVOKABLE double exact(int i, int j) const { return i * 10 + j + 0.5; }
  Q_INVOKABLE void put_exact(int i, int j, double v) { last_ = i * 100 + j * 10 + v; }
  // Each member below departs from exact's shape in one way: 64-bit indices, a QVariant result, an
  // overload pair, or a put that returns bool with no getter.
  Q_INVOKABLE double wide(qlonglong i, qlonglong j) const { return double(i + j); }
  Q_INVOKABLE QVariant variant(int i, int j) const { return i - j; }
  Q_INVOKABLE double twice(int i, int j) const { return i + j; }
  Q_INVOKABLE double twice(double i, double j) const { return i * j; }
  Q_INVOKABLE bool put_answering(int, int, double v) {
    last_ = v;
    return true;
  }

  double last_ = 0;
};

TEST(LateBound, ElementsOfTheExactShapeAreCalledDirectly) {
  Tables tables;
  host::QObjectLateBound obj(&tables);
  double value = -1;
  EXPECT_TRUE(obj.TryGetElement(obj.IdOfName("exact"), 3, 4, value));
  EXPECT_EQ(value, 34.5);
  EXPECT_TRUE(obj.TryLetElement(obj.IdOfName("exact"), 3, 4, 0.25));
  EXPECT_EQ(tables.last_, 340.25);
  // Every other shape is left to the general call, untouched.
  for (const char* name : {"wide", "variant", "twice", "answering", "NoSuchMember"}) {
    value = -1;
    tables.last_ = -1;
    EXPECT_FALSE(obj.TryGetElement(obj.IdOfName(name), 1, 2, value)) << name;
    EXPECT_FALSE(obj.TryLetElement(obj.IdOfName(name), 1, 2, 9)) << name;
    EXPECT_EQ(value, -1) << name;
    EXPECT_EQ(tables.last_, -1) << name;
  }
}

// The direct path checks its target like the general calls: once tables is destroyed it throws
// kObjectNotSet instead of returning false.
TEST(LateBound, ElementCallsOfAGoneObjectFail) {
  auto tables = std::make_unique<Tables>();
  host::QObjectLateBound obj(tables.get());
  const host::DispId exact = obj.IdOfName("exact");
  double value = 0;
  ASSERT_TRUE(obj.TryGetElement(exact, 0, 0, value));
  tables.reset();
  try {
    obj.TryGetElement(exact, 0, 0, value);
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kObjectNotSet);
  }
}

// The factory is one shared instance keyed by ProgId. Here the wrapper owns its Probe through the
// unique_ptr it is given, and after Unregister the same ProgId raises kCannotCreateObject.
TEST(ObjectFactory, CreatesRegisteredProgIdsOnly) {
  auto& factory = host::ObjectFactory::Instance();
  factory.Register("Test.Probe", [] { return std::make_shared<host::QObjectLateBound>(std::make_unique<Probe>()); });
  // A new Probe starts with s0 at 0.
  EXPECT_EQ(factory.Create("Test.Probe")->Get("s0").toInt(), 0);
  factory.Unregister("Test.Probe");
  try {
    factory.Create("Test.Probe");
    FAIL();
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kCannotCreateObject);
  }
}

}  // namespace

#include "LateBound_test.moc"
