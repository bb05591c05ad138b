// Every member of every class reached through its dispatch identifier, with
// the automation conversions a host sees.
#include <QRegularExpression>
#include <functional>
#include <map>

#include "AgentTestSupport.h"
#include "common/ErrorNumber.h"

namespace {

using agent::DispatchKind;
using agenttest::HostFixture;
using agenttest::WindowLog;

// The identifiers per class family: the nine classes (Agent and the eight
// plain scans), ScanCircle, ScanCircle3D, ScanUnknown; 0 where a family does
// not have the member.
struct IdRow {
  // Looked up by GetIdOfName, in given and in lower case, and used as the key into the checks map.
  const char* member;
  // One identifier per Family column. A 0 means GetIdOfName must answer kDispIdUnknown for that
  // family.
  long nine, circle, circle3d, unknown;
};

// In this table the properties carry 0x6803… identifiers and the methods 0x6003…. ScanCircle's
// extra ScanDeflectionError takes 0x68030000, so its shared properties sit one higher (Name is
// 0x68030005 there, not 0x68030004). ScanCircle3D's two extra methods push InternalSendCommand
// from 0x6003000F to 0x60030011.
const IdRow kIds[] = {
    {"LinearFormat", 0x68030000, 0x68030001, 0x68030000, 0x68030001},
    {"AngularFormat", 0x68030001, 0x68030002, 0x68030001, 0x68030002},
    {"UserKey", 0x68030002, 0x68030003, 0x68030002, 0x68030003},
    {"MachineKey", 0x68030003, 0x68030004, 0x68030003, 0x68030004},
    {"Name", 0x68030004, 0x68030005, 0x68030004, 0x68030005},
    {"CommandPending", 0x68030005, 0x68030006, 0x68030005, 0x68030006},
    {"IsActive", 0x68030006, 0x68030007, 0x68030006, 0x68030007},
    {"Common", 0x68030007, 0x68030008, 0x68030007, 0x68030008},
    {"Context", 0x68030008, 0x68030009, 0x68030008, 0x68030009},
    {"ScanDeflectionError", 0, 0x68030000, 0, 0},
    {"ScanAborted", 0, 0, 0, 0x68030000},
    {"AgentComplete", 0, 0, 0, 0x6003000A},
    {"SaveInstructions", 0x60030009, 0x6003000A, 0x60030009, 0x6003000B},
    {"CommandComplete", 0x6003000A, 0x6003000B, 0x6003000A, 0x6003000C},
    {"InternalTerminate", 0x6003000B, 0x6003000C, 0x6003000B, 0},
    {"Initialize", 0x6003000C, 0x6003000D, 0x6003000C, 0x6003000E},
    {"Terminate", 0x6003000D, 0x6003000E, 0x6003000D, 0x6003000F},
    {"InternalLastError", 0x6003000E, 0x6003000F, 0x6003000E, 0x60030010},
    {"InternalPostPriority", 0, 0, 0x6003000F, 0},
    {"CommandAbortCurrent", 0, 0, 0x60030010, 0},
    {"InternalSendCommand", 0x6003000F, 0x60030010, 0x60030011, 0x60030011},
    {"InternalCancelCommand", 0x60030010, 0x60030011, 0x60030012, 0x60030012},
    {"PostDisable", 0x60030011, 0x60030012, 0x60030013, 0x60030013},
    {"PostEnable", 0x60030012, 0x60030013, 0x60030014, 0x60030014},
    {"ShowSelf", 0, 0, 0, 0x60030016},
    {"PointCloudEvent", 0, 0, 0, 0x60030018},
};

// Its order matches the four identifier columns that IdOf reads.
enum Family { kNine, kCircle, kCircle3D, kUnknown };

// cmdLine is what Initialize receives. Only the Agent row uses "TRACKSPEED", and its window is
// FormTrackSpeed, not "Form" plus the class.
struct ClassRow {
  const char* progId;
  Family family;
  const char* cmdLine;
};

// Twelve classes; TheFactoryMakesTheTwelveClassesByName separately checks that the factory knows
// twelve names.
const ClassRow kClassRows[] = {
    {"AgentTracera.Agent", kNine, "TRACKSPEED"},
    {"AgentTracera.ScanCircle", kCircle, "X"},
    {"AgentTracera.ScanCircle3D", kCircle3D, "X"},
    {"AgentTracera.ScanCircPlane", kNine, "X"},
    {"AgentTracera.ScanCone", kNine, "X"},
    {"AgentTracera.ScanCylinder", kNine, "X"},
    {"AgentTracera.ScanEllipse", kNine, "X"},
    {"AgentTracera.ScanLine", kNine, "X"},
    {"AgentTracera.ScanPlane", kNine, "X"},
    {"AgentTracera.ScanSegment", kNine, "X"},
    {"AgentTracera.ScanSphere", kNine, "X"},
    {"AgentTracera.ScanUnknown", kUnknown, "X"},
};

// Lets gtest show the progId instead of raw bytes when a parameterised case fails.
void PrintTo(const ClassRow& c, std::ostream* os) { *os << c.progId; }

// The final return is reached only for a value outside the enum.
long IdOf(const IdRow& row, Family f) {
  switch (f) {
    case kNine: return row.nine;
    case kCircle: return row.circle;
    case kCircle3D: return row.circle3d;
    case kUnknown: return row.unknown;
  }
  return 0;
}

// An automation Boolean: a 16-bit -1 or 0.
void ExpectAutomationBoolean(const QVariant& v, bool expected) {
  // Short is the 16-bit type; the value must be -1 rather than 1 for true.
  EXPECT_EQ(v.metaType().id(), QMetaType::Short);
  EXPECT_EQ(v.toInt(), expected ? -1 : 0);
}

class DispatchById : public HostFixture, public ::testing::WithParamInterface<ClassRow> {
 protected:
  // A freshly initialised object with Common fetched.
  agent::CommandObject* Fresh() {
    // The old object goes first, and the deferred deletes run, so that its window's "Deleted" line
    // lands before the log is cleared.
    obj_.reset();
    agenttest::FlushDeletes();
    host_.ClearRecord();
    WindowLog().clear();
    // The InternalLastError check leaves 9 here, so each member starts from 0 again.
    host_.Context().lastErrorStatus_ = 0;
    agent::CommandObject* obj = Start(GetParam().progId, GetParam().cmdLine);
    obj->CommonData();
    // Cleared after CommonData so that a check sees only what its own member call recorded.
    host_.ClearRecord();
    return obj;
  }
};

TEST_P(DispatchById, EveryMemberOfTheClassIsReachedWithItsConversions) {
  const ClassRow& cls = GetParam();
  // Only the circle families pass InternalLastError on to the host; the others are expected to
  // answer 0.
  const bool asksHost = cls.family == kCircle || cls.family == kCircle3D;
  // For example, "AgentTracera.ScanLine" gives "FormScanLine" and the Agent gives
  // "FormTrackSpeed".
  const QString window = cls.family == kNine && QString(cls.progId).endsWith("Agent")
                             ? QStringLiteral("FormTrackSpeed")
                             : QStringLiteral("Form") + QString(cls.progId).section('.', 1);
  // These give the "0.0000" and "0.00" that LinearFormat and AngularFormat must return.
  host_.Common().linearDecimals_ = 4;
  host_.Common().angularDecimals_ = 2;
  host_.Context().lastErrorStatus_ = 0;

  using Check = std::function<void(agent::CommandObject*, long)>;
  const auto get = [](agent::CommandObject* o, long id, QVariantList args = {}) {
    return o->InvokeById(id, DispatchKind::PropertyGet, args);
  };
  const auto call = [](agent::CommandObject* o, long id, QVariantList args = {}) {
    return o->InvokeById(id, DispatchKind::Method, args);
  };
  // Keyed by member name. Each check runs on a fresh object, so Terminate or InternalTerminate
  // cannot disturb a later member.
  const std::map<QString, Check> checks{
      {"Context", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id).value<QObject*>(), &host_.Context()); }},
      {"Common", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id).value<QObject*>(), &host_.Common()); }},
      {"SaveInstructions",
       [&](agent::CommandObject* o, long id) {
         // The one argument is itself a list, and the host must record it unchanged. An invalid
         // result means the method returns nothing.
         EXPECT_FALSE(call(o, id, {QVariantList{1, "TrackSpeed \"5\""}}).isValid());
         EXPECT_EQ(host_.Instructions(), (QVariantList{QVariantList{1, "TrackSpeed \"5\""}}));
       }},
      {"IsActive", [&](agent::CommandObject* o, long id) { ExpectAutomationBoolean(get(o, id), true); }},
      {"CommandComplete",
       [&](agent::CommandObject* o, long id) {
         // The text "12" must convert to the method's numeric argument without error.
         EXPECT_FALSE(call(o, id, {"12"}).isValid());
         EXPECT_FALSE(o->CommandPending());
       }},
      {"CommandPending", [&](agent::CommandObject* o, long id) { ExpectAutomationBoolean(get(o, id), false); }},
      {"InternalTerminate",
       [&](agent::CommandObject* o, long id) {
         call(o, id);
         // InternalTerminate reports completion with false, once.
         EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
       }},
      {"Name", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id), QVariant(QString(cls.progId))); }},
      {"MachineKey", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id).toString(), "MACHINE-1"); }},
      {"UserKey", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id).toString(), "USER-1"); }},
      {"Initialize",
       [&](agent::CommandObject* o, long id) {
         const QVariant r = call(o, id, {host_.ContextVariant(), cls.cmdLine});
         // Initialize answers an automation true, a Short -1.
         EXPECT_EQ(r.metaType().id(), QMetaType::Short);
         EXPECT_EQ(r.toInt(), -1);
         EXPECT_TRUE(o->IsActive());
       }},
      {"Terminate",
       [&](agent::CommandObject* o, long id) {
         call(o, id);
         EXPECT_FALSE(o->Context().isValid());
         // The anchored pattern counts exactly this class's window, unloaded once.
         EXPECT_EQ(WindowLog().filter(QRegularExpression("^Unload " + window + "$")).size(), 1);
       }},
      {"InternalLastError",
       [&](agent::CommandObject* o, long id) {
         host_.Context().lastErrorStatus_ = 9;
         // For the plain classes, 9 set on the host context must not show through.
         EXPECT_EQ(call(o, id).toInt(), asksHost ? 9 : 0);
       }},
      {"InternalPostPriority",
       [&](agent::CommandObject* o, long id) {
         call(o, id, {"PP 1"});
         EXPECT_EQ(host_.PriorityPosts(), QStringList{"PP 1"});
       }},
      {"CommandAbortCurrent",
       [&](agent::CommandObject* o, long id) {
         call(o, id);
         EXPECT_EQ(host_.AbortCurrentCalls(), 1);
       }},
      {"InternalSendCommand",
       [&](agent::CommandObject* o, long id) {
         // The second argument 0 is the error flag, recorded as false.
         const QVariant r = call(o, id, {"PR", 0});
         if (cls.family == kUnknown) {
           EXPECT_FALSE(r.isValid());  // returns nothing
         } else {
           ExpectAutomationBoolean(r, true);
         }
         EXPECT_EQ(host_.Posted(), QStringList{"PR"});
         EXPECT_EQ(host_.PostedErrorFlags(), std::vector<bool>{false});
         // The optional flag may be left out.
         call(o, id, {"AL"});
         // Leaving the flag out records true.
         EXPECT_EQ(host_.PostedErrorFlags(), (std::vector<bool>{false, true}));
       }},
      {"InternalCancelCommand", [&](agent::CommandObject* o, long id) { EXPECT_FALSE(call(o, id).isValid()); }},
      {"PostDisable", [&](agent::CommandObject* o, long id) { EXPECT_FALSE(call(o, id).isValid()); }},
      {"PostEnable", [&](agent::CommandObject* o, long id) { EXPECT_FALSE(call(o, id).isValid()); }},
      {"AngularFormat", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id).toString(), "0.00"); }},
      {"LinearFormat", [&](agent::CommandObject* o, long id) { EXPECT_EQ(get(o, id).toString(), "0.0000"); }},
      {"ScanDeflectionError",
       [&](agent::CommandObject* o, long id) {
         EXPECT_EQ(get(o, id).toInt(), 0);
         // A double put is read back as the Short 2.
         o->InvokeById(id, DispatchKind::PropertyPut, {2.0});
         EXPECT_EQ(get(o, id).toInt(), 2);
         EXPECT_EQ(get(o, id).metaType().id(), QMetaType::Short);
       }},
      {"ScanAborted",
       [&](agent::CommandObject* o, long id) {
         ExpectAutomationBoolean(get(o, id), false);
         // Both -1 and the text "False" must convert to the Boolean property.
         o->InvokeById(id, DispatchKind::PropertyPut, {-1});
         ExpectAutomationBoolean(get(o, id), true);
         o->InvokeById(id, DispatchKind::PropertyPut, {"False"});
         ExpectAutomationBoolean(get(o, id), false);
       }},
      {"AgentComplete",
       [&](agent::CommandObject* o, long id) {
         call(o, id);
         // Without an argument the host records false; with -1 it records true.
         call(o, id, {-1});
         EXPECT_EQ(host_.AgentCompletes(), (std::vector<bool>{false, true}));
       }},
      {"ShowSelf",
       [&](agent::CommandObject* o, long id) {
         call(o, id);
         EXPECT_TRUE(WindowLog().contains("ShowSelf FormScanUnknown"));
       }},
      {"PointCloudEvent",
       [&](agent::CommandObject* o, long id) {
         call(o, id, {1});
         ASSERT_EQ(host_.MonitorEvents().size(), 1u);
         // One monitor event with number 16 and a single Short argument equal to 1 is expected.
         EXPECT_EQ(host_.MonitorEvents()[0].first, 16);
         ASSERT_EQ(host_.MonitorEvents()[0].second.size(), 1);
         EXPECT_EQ(host_.MonitorEvents()[0].second[0].metaType().id(), QMetaType::Short);
         EXPECT_EQ(host_.MonitorEvents()[0].second[0].toInt(), 1);
       }},
  };

  // Counts the rows this family has, to compare with the size of its dispatch table.
  int members = 0;
  for (const IdRow& row : kIds) {
    const long id = IdOf(row, cls.family);
    SCOPED_TRACE(row.member);
    agent::CommandObject* obj = Fresh();
    if (id == 0) {
      EXPECT_EQ(obj->GetIdOfName(row.member), agent::kDispIdUnknown);
      continue;
    }
    ++members;
    // The second lookup shows names match regardless of case.
    EXPECT_EQ(obj->GetIdOfName(row.member), id);
    EXPECT_EQ(obj->GetIdOfName(QString(row.member).toLower()), id);
    // ASSERT stops here, so a member without a check fails instead of throwing from at().
    ASSERT_EQ(checks.count(row.member), 1u);
    checks.at(row.member)(obj, id);
  }
  // Every member of the class's table is one of the rows above.
  EXPECT_EQ(static_cast<int>(Fresh()->DispatchTable().size()), members);
}

// Cases are named after the text after the dot, for example "ScanCircle3D".
INSTANTIATE_TEST_SUITE_P(TwelveClasses, DispatchById, ::testing::ValuesIn(kClassRows),
                         [](const auto& info) { return QString(info.param.progId).section('.', 1).toStdString(); });

using testing_support::ErrorNumberOf;

TEST_F(HostFixture, DispatchRefusesWhatAMemberDoesNotOffer) {
  // ScanLine is in the nine-class family, which has no 0x60030016 (ShowSelf) at all.
  agent::CommandObject* line = Start("AgentTracera.ScanLine");
  // No such identifier, a put of a read-only property, a put of a method.
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x60030016, DispatchKind::Method); }), 438);
  // 0x68030004 is the read-only Name; 0x6003000D is the method Terminate.
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x68030004, DispatchKind::PropertyPut, {"X"}); }), 438);
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x6003000D, DispatchKind::PropertyPut, {1}); }), 438);
  // Argument counts.
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x6003000F, DispatchKind::Method); }), 450);
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x6003000F, DispatchKind::Method, {"A", 1, 2}); }), 450);
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x68030004, DispatchKind::PropertyGet, {1}); }), 450);
  // Arguments that do not convert.
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x6003000A, DispatchKind::Method, {"twelve"}); }), 13);
  // The unconvertible flag raises nothing here; the mismatch shows up instead as exactly one send
  // error report.
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeById(0x6003000F, DispatchKind::Method, {"PR", "maybe"}); }), 0);
  EXPECT_EQ(reports_, QStringList{"InternalSendError: Type mismatch"});
  // By name, in any case; unknown names raise 438.
  EXPECT_EQ(line->InvokeByName("name", DispatchKind::PropertyGet).toString(), "AgentTracera.ScanLine");
  // The Name property is also reached with the Method kind.
  EXPECT_EQ(line->InvokeByName("Name", DispatchKind::Method).toString(), "AgentTracera.ScanLine");
  EXPECT_EQ(ErrorNumberOf([&] { line->InvokeByName("ShowSelf", DispatchKind::Method); }), 438);

  // The ScanLine object is released before ScanUnknown takes obj_.
  obj_.reset();
  agent::CommandObject* unknown = Start("AgentTracera.ScanUnknown");
  EXPECT_EQ(unknown->GetIdOfName("InternalTerminate"), agent::kDispIdUnknown);
  // ScanUnknown uses no 0x6003000D, and its 0x6003000A is AgentComplete, whose Boolean argument
  // refuses "perhaps".
  EXPECT_EQ(ErrorNumberOf([&] { unknown->InvokeById(0x6003000D, DispatchKind::Method); }), 438);
  EXPECT_EQ(ErrorNumberOf([&] { unknown->InvokeById(0x6003000A, DispatchKind::Method, {"perhaps"}); }), 13);
}

TEST_F(HostFixture, TheFactoryMakesTheTwelveClassesByName) {
  ASSERT_EQ(agent::CommandObjectNames().size(), 12);
  for (const QString& name : agent::CommandObjectNames()) {
    auto obj = agent::CreateCommandObject(name);
    EXPECT_EQ(obj->Name(), name);
  }
  EXPECT_EQ(ErrorNumberOf([] { agent::CreateCommandObject("AgentTracera.ScanTorus"); }), 429);
  // Unlike member names, class names are matched with their case: both lines raise 429.
  EXPECT_EQ(ErrorNumberOf([] { agent::CreateCommandObject("agenttracera.scanline"); }), 429);

  // Through the object factory a host drives one by member names.
  agent::RegisterCommandObjects();
  host::LateBoundPtr circle = host::ObjectFactory::Instance().Create("AgentTracera.ScanCircle");
  // The host gets the QObject behind the late-bound wrapper, so its callbacks reach this object.
  host_.SetAgent(static_cast<host::QObjectLateBound*>(circle.get())->Object());
  EXPECT_EQ(circle->Call("Initialize", {host_.ContextVariant(), "X"}).toInt(), -1);
  EXPECT_EQ(circle->Get("Name").toString(), "AgentTracera.ScanCircle");
  EXPECT_TRUE(circle->Get("IsActive").toBool());
  EXPECT_TRUE(circle->Call("InternalSendCommand", {"PR"}).toBool());
  circle->Let("ScanDeflectionError", 2);
  EXPECT_EQ(circle->Get("ScanDeflectionError").toInt(), 2);
  circle->Call("Terminate");
  EXPECT_FALSE(circle->Get("IsActive").toBool());
  EXPECT_EQ(host_.Posted(), QStringList{"PR"});
  circle.reset();
  agenttest::FlushDeletes();
  // Unregistered here so that later tests start with the factory as it was.
  for (const QString& name : agent::CommandObjectNames()) host::ObjectFactory::Instance().Unregister(name);
}

}  // namespace
