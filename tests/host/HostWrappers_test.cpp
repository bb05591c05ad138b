// The typed wrappers of the host's context and common data object, and the
// conversions of the values that cross to the host.
#include <gtest/gtest.h>

#include "common/ScriptedHost.h"
#include "host/AutomationValue.h"
#include "host/CommonData.h"
#include "host/HostContext.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "common/ErrorNumber.h"

namespace {

using testing_support::ErrorNumberOf;

// Each expectation fixes one automation rule: true is -1 as a number, an empty QVariant is 0 or
// false, and doubles round to the nearest whole number.
TEST(AutomationValue, ConvertsAsTheAutomationRulesSay) {
  // AutomationBoolean below yields the same -1 when a boolean goes to the host.
  EXPECT_EQ(host::VariantToLong(true, "t"), -1);
  EXPECT_EQ(host::VariantToLong(QVariant(), "t"), 0);
  EXPECT_EQ(host::VariantToLong(2.5, "t"), 2);   // halves to even
  // With 2.5 giving 2, 3.5 giving 4 shows ties go to the even neighbour in both directions, not
  // always down or always up.
  EXPECT_EQ(host::VariantToLong(3.5, "t"), 4);
  EXPECT_EQ(host::VariantToLong(-190, "t"), -190);
  // -32768 converts while 40000 below raises kOverflow, so VariantToInteger accepts a narrower
  // range than VariantToLong.
  EXPECT_EQ(host::VariantToInteger(-32768, "t"), -32768);
  EXPECT_DOUBLE_EQ(host::VariantToDouble(false, "t"), 0.0);
  EXPECT_TRUE(host::VariantToBoolean(-1, "t"));
  // Any nonzero number is true, so 0.5 is true even though it rounds to 0 as a long.
  EXPECT_TRUE(host::VariantToBoolean(0.5, "t"));
  EXPECT_FALSE(host::VariantToBoolean(0, "t"));
  EXPECT_FALSE(host::VariantToBoolean(QVariant(), "t"));
  // Boolean text is read as a word: "True" gives true and "false" gives false, while "perhaps"
  // below is a type mismatch.
  EXPECT_TRUE(host::VariantToBoolean("True", "t"));
  EXPECT_FALSE(host::VariantToBoolean("false", "t"));
  EXPECT_EQ(host::VariantToText(true), "True");
  EXPECT_EQ(host::AutomationBoolean(true).toInt(), -1);
  EXPECT_EQ(host::AutomationBoolean(false).toInt(), 0);

  // Never a silent wrap or a made-up zero.
  EXPECT_EQ(ErrorNumberOf([] { host::VariantToLong(qlonglong(1) << 40, "t"); }), support::kOverflow);
  // A double past the long range fails like the 64-bit integer above instead of being truncated.
  EXPECT_EQ(ErrorNumberOf([] { host::VariantToLong(3e10, "t"); }), support::kOverflow);
  EXPECT_EQ(ErrorNumberOf([] { host::VariantToInteger(40000, "t"); }), support::kOverflow);
  // Text that is not a number raises kTypeMismatch, a different error from overflow.
  EXPECT_EQ(ErrorNumberOf([] { host::VariantToLong("abc", "t"); }), support::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { host::VariantToDouble("", "t"); }), support::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { host::VariantToBoolean("perhaps", "t"); }), support::kTypeMismatch);
}

// Each test drives the typed HostContext against the scripted host's context object, wrapped for
// late-bound calls.
class Wrappers : public ::testing::Test {
 protected:
  test::ScriptedHost host_;
  // Members are built in declaration order, so host_ exists before this wrapper takes the address
  // of its context.
  host::HostContext context_{std::make_shared<host::QObjectLateBound>(&host_.Context())};
};

// Create builds the object by its registered ProgId, and Initialize receives the process and
// handle that the context reports; the host counts exactly one initialise call.
TEST_F(Wrappers, CommonDataIsCreatedByItsProgIdAndReadsTheHostsValues) {
  auto common = host::CommonData::Create();
  ASSERT_TRUE(common);
  EXPECT_TRUE(common->Initialize(context_.CommonDataProcess(), context_.CommonDataHandle()));
  EXPECT_EQ(host_.Common().initializeCalls_, 1);

  // The getters read the host's fields at the time of the call: each field is set after creation
  // and then read back, including negative and tiny values that a wrong conversion would alter.
  auto& data = host_.Common();
  data.s0_ = -191;
  data.s1_ = 4;
  data.s7_ = 1.25;
  data.s8_ = -2;
  data.s10_ = 1e-7;
  data.inches_ = true;
  data.mpOnline_ = false;
  data.scanDeflectStatus_ = 3;
  data.linearDecimals_ = 4;
  data.angularDecimals_ = 1;
  EXPECT_EQ(common->s0(), -191);
  EXPECT_EQ(common->s1(), 4);
  EXPECT_DOUBLE_EQ(common->s7(), 1.25);
  EXPECT_DOUBLE_EQ(common->s8(), -2);
  EXPECT_DOUBLE_EQ(common->s10(), 1e-7);
  EXPECT_TRUE(common->Inches());
  EXPECT_FALSE(common->MpOnline());
  EXPECT_EQ(common->ScanDeflectStatus(), 3);
  // S6A takes an index: 1 gives the linear decimals (4) and 2 the angular decimals (1).
  EXPECT_EQ(common->S6A(1), 4);
  EXPECT_EQ(common->S6A(2), 1);

  // The element write is checked twice, through the s9 getter and directly in the host's points_
  // table.
  common->put_s9(1, 2, 7.5);
  EXPECT_DOUBLE_EQ(common->s9(1, 2), 7.5);
  EXPECT_DOUBLE_EQ(data.points_[1][2], 7.5);
  common->put_s(3, 0, -4.25);
  EXPECT_DOUBLE_EQ(common->s(3, 0), -4.25);
  // Every write of the trap flag reaches the host in order; two writes are recorded as two
  // entries.
  common->put_TrapScanDeflectStatus(true);
  common->put_TrapScanDeflectStatus(false);
  EXPECT_EQ(data.trapWrites_, (std::vector<bool>{true, false}));

  // A host error on a read reaches the caller as a run-time error.
  EXPECT_EQ(ErrorNumberOf([&] { common->s9(99, 0); }), support::kSubscriptOutOfRange);
}

// With the ProgId unregistered, Create has nothing to build and raises kCannotCreateObject instead
// of returning null.
TEST_F(Wrappers, CommonDataWithoutAHostObjectRaises429) {
  host::ObjectFactory::Instance().Unregister(host::kCommonDataProgId);
  EXPECT_EQ(ErrorNumberOf([] { host::CommonData::Create(); }), support::kCannotCreateObject);
}

// Every context call is forwarded to the host and logged in call order. PR is scripted never to
// complete, so the abort acts on a post that is still pending.
TEST_F(Wrappers, TheContextPostsAbortsAndReportsThroughTheHost) {
  EXPECT_EQ(context_.Language(), 1033);
  host_.On("PR").completion = test::Completion::Never;
  // The first post gets id 1, which the abort then uses.
  const long id = context_.CommandPost("PR", true, false);
  EXPECT_EQ(id, 1);
  context_.CommandAbort(id);
  context_.AgentComplete(false);
  context_.SetInstructionAccumulator(QVariantList{1, "TrackMoveZone \"0.5\""});
  context_.CommandPostPriority("KS 1");
  context_.CommandAbortCurrent();
  // The monitor arguments are logged joined by " | ", with the boolean written as False.
  context_.MonitorEventPost(16, {2, 1.5, 2.5, 3.5, 0, 0, 0, false});
  EXPECT_EQ(host_.Log(), (QStringList{"Post 1: PR", "Abort 1", "AgentComplete False",
                                      "Instruction 1 | TrackMoveZone \"0.5\"", "PostPriority KS 1", "AbortCurrent",
                                      "Monitor 16: 2 | 1.5 | 2.5 | 3.5 | 0 | 0 | 0 | False"}));
  // Only CommandPost left an error-flag entry, and its value is the third argument, false.
  EXPECT_EQ(host_.PostedErrorFlags(), std::vector<bool>{false});
  EXPECT_EQ(context_.MachineKey(), "MACHINE-1");
  EXPECT_EQ(context_.UserKey(), "USER-1");
  // A value changed after construction is still seen, because the host is read on each call.
  host_.Context().lastErrorStatus_ = 12;
  EXPECT_EQ(context_.LastErrorStatus(), 12);
}

// A null object already fails in the constructor with kObjectNotSet. A bare QObject constructs
// fine and fails only on each call, with kMemberNotSupported, for both wrappers.
TEST(HostWrappers, AnEmptyObjectOrAMissingMemberIsARunTimeError) {
  EXPECT_EQ(ErrorNumberOf([] { host::HostContext context(nullptr); }), support::kObjectNotSet);
  QObject bare;
  host::HostContext context(std::make_shared<host::QObjectLateBound>(&bare));
  EXPECT_EQ(ErrorNumberOf([&] { context.Language(); }), support::kMemberNotSupported);
  host::CommonData common(std::make_shared<host::QObjectLateBound>(&bare));
  EXPECT_EQ(ErrorNumberOf([&] { common.s0(); }), support::kMemberNotSupported);
}

}  // namespace
