// The circular-plane scan against the scripted host: exact command
// transcripts of the rings with circular and polygon passes, a deflection
// fault and the return along the ring, off line, and every way it ends
// early.
#include "scan/FormScanCircPlane.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include "scan/FlatScanFixture.h"

namespace {

using scantest::FlatScanFixture;
using scantest::Points;
using scantest::ReadText;

// One ring of radius 10 about (10, 20, 0) on the X-Y plane, a point every 0.5.
const QString kOneRing = QStringLiteral("PS,0.5,1,10,20,0,0,0,1,20,20");
// Its start: angle 0 is +X.
const QString kRingStartMove = QStringLiteral("VM 20.000,20.000,0.000,0.000000,0.000000,1.000000");
// The circular pass about the raised centre: probe radius 1 less KD 0.1 above the face.
const QString kRingPass =
    QStringLiteral("CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,10.000000,20.000000,0.900000,10,0,360");

// Runs the circular-plane class against the scripted host. Pass mode 1 gives one circular "CQ"
// pass per ring. The polygon tests switch to mode 0 or 2, and the fault tests make the host stop
// the pass, so the expected transcripts can be compared with the plain one.
class CircPlaneScan : public FlatScanFixture {
 protected:
  void SetUp() override {
    FlatScanFixture::SetUp();
    // In mode 1 each ring is scanned by a "CQ" pass. The polygon cases call SetMode again after
    // this SetUp, so their mode wins.
    SetMode(1);
    // The probe is read back at the raised pass start (20, 20, 0.9), so a pass that runs its full
    // course is seen as having come round to where it began.
    PositionAt(Query("IM"), 20, 20, 0.9);
  }

  void Run(const QString& instruction) { RunClass("ScanCircPlane", instruction); }

  // Every transcript that reaches motion begins with these ten posts. The tolerance command comes
  // last and is a fixed post, not a query.
  static QStringList Save() {
    return {"AL", "CL", "PR", "FS", "KD", "SD", "KS", "TU", "TV", "TT 0.01,0.01,0.01"};
  }
  // "FS 1" is appended only when the scan had sent "FS 0". Whether it sends "FS 0" depends on the
  // point spacing, so callers pass whether that happened.
  static QStringList Restore(bool fsChanged) {
    QStringList restore{"BF", "TU 1,2,3", "TV 4,5,6"};
    if (fsChanged) restore << "FS 1";
    return restore;
  }
  // The default is true because most tests use a spacing of 0.5, which makes the scan turn the
  // filter off.
  static QStringList Whole(const QStringList& body, bool fsChanged = true) {
    return Save() + body + Restore(fsChanged);
  }
  // From AL above the first ring's start down onto it.
  static QStringList Approach(const QString& above, const QString& on) { return {above, on}; }
  // The whole scan of kOneRing with a circular pass, without its save and restore.
  static QStringList OneRingBody() {
    // The ring is approached from 2 above and then set down on it. The pass starts at the raised
    // height 0.9 with an increment of 0.5 and is read with "RN 0". The probe then returns to the
    // ring's start twice and is lifted back to 2.
    return {"VM 20.000,20.000,2.000,0.000000,0.000000,1.000000",
            kRingStartMove,
            "BR",
            "FS 0",
            kRingStartMove,
            "WM X20.000,Y20.000,Z0.900",
            "AS S,I0.5,USER",
            kRingPass,
            "RN 0",
            "BF",
            "IM",
            kRingStartMove,
            "IM",
            "BF",
            kRingStartMove,
            "VM 20.000,20.000,2.000,0.000000,0.000000,1.000000"};
  }
};

TEST_F(CircPlaneScan, WindowHasTheCircularPlaneCaption) {
  bool looked = false;
  Query("AL").whileWaiting = [&] {
    looked = true;
    // The window is inspected while the host waits on "AL", the first query of the save, so it
    // already exists before any motion is posted.
    auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Circular Plane Tracera");
    // An x equal to minus the frame width puts the whole window just past the left edge of the
    // screen.
    EXPECT_EQ(window->x(), -window->frameGeometry().width());
  };
  Run(kOneRing);
  EXPECT_TRUE(looked);
}

TEST_F(CircPlaneScan, CircularPassesRunTheRingsFromTheStartToTheEndDiameter) {
  // Diameters 20 to 40 in three rings: radii 10, 15 and 20, an angle step of 2 degrees.
  const Points first{{20, 20, 0.001}, {0, 20, -0.001}};
  const Points second{{25, 20, 0}};
  const Points third{{30, 20, 0.002}, {-10, 20, 0}};
  // Each "RN 0" answers with the next ring's points in turn. The middle ring answers with a single
  // point, so the file need not hold the same count per ring.
  host_.On("RN 0").Points(first);
  host_.OnAgain("RN 0").Points(second);
  host_.OnAgain("RN 0").Points(third);
  // The last two fields are the end diameter 40 and the start diameter 20. Three rings step the
  // diameter by 10, giving radii 10, 15 and 20 with start points at X 20, 25 and 30.
  Run("PA,2,3,10,20,0,0,0,1,40,20");
  const auto ring = [](const char* start, const char* onFace, const char* setup, const char* radius) {
    return QStringList{"BR",
                       "FS 0",
                       start,
                       onFace,
                       setup,
                       QStringLiteral("CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,10.000000,20.000000,"
                                      "0.900000,%1,0,360")
                           .arg(radius),
                       "RN 0",
                       "BF",
                       "IM",
                       kRingStartMove};
  };
  // For a fixed 2 degree step the increment scales with the radius: 10·2π/180 ≈ 0.349, 15·2π/180 ≈
  // 0.524 and 20·2π/180 ≈ 0.698. Every ring ends with a move to kRingStartMove, the first ring's
  // start. After the last ring the probe is lifted 2 above the face.
  EXPECT_EQ(host_.Posted(),
            Whole(Approach("VM 20.000,20.000,2.000,0.000000,0.000000,1.000000", kRingStartMove) +
                  ring("VM 20.000,20.000,0.000,0.000000,0.000000,1.000000", "WM X20.000,Y20.000,Z0.900",
                       "AS S,I0.349065850398866,USER", "10") +
                  ring("VM 25.000,20.000,0.000,0.000000,0.000000,1.000000", "WM X25.000,Y20.000,Z0.900",
                       "AS S,I0.523598775598299,USER", "15") +
                  ring("VM 30.000,20.000,0.000,0.000000,0.000000,1.000000", "WM X30.000,Y20.000,Z0.900",
                       "AS S,I0.698131700797732,USER", "20") +
                  QStringList{"IM", "BF", kRingStartMove, "VM 20.000,20.000,2.000,0.000000,0.000000,1.000000"}));
  std::string lines;
  // The raw file must hold all five answered points in ring order, each formatted by
  // scan::PointLine.
  for (const Points* pass : {&first, &second, &third}) {
    for (const auto& p : *pass) lines += scan::PointLine(p);
  }
  EXPECT_EQ(ReadText(install_.File("tmpScanData.csv")), lines);
  EXPECT_EQ(scan::ScanPointCount(), 2);
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  // The deflection trap is written twice: set before the scan and cleared after it.
  EXPECT_EQ(Common().trapWrites_, (std::vector<bool>{true, false}));
}

TEST_F(CircPlaneScan, TheMovesWhoseOutcomeItReadsGoWithoutErrorReports) {
  Run(kOneRing);
  const QStringList posted = host_.Posted();
  ASSERT_EQ(posted, Whole(OneRingBody()));
  // The approach, the ring's start, the pass start, the set-up and the lift-off.
  for (const int i : {10, 11, 14, 15, 16, 21}) EXPECT_FALSE(host_.PostedErrorFlags()[i]) << posted[i].toStdString();
  for (const int i : {12, 13, 17, 18, 19, 20, 22, 23, 24, 25}) {
    EXPECT_TRUE(host_.PostedErrorFlags()[i]) << posted[i].toStdString();
  }
}

// One polygon configuration: the pass mode, the clearance read back for "CL", and the chord moves
// expected between the set-up and the read.
struct PolygonCase {
  const char* name;
  int mode;
  double clearance;
  QStringList moves;
};

class CircPlanePolygon : public CircPlaneScan, public ::testing::WithParamInterface<PolygonCase> {};

TEST_P(CircPlanePolygon, TrackedPolygonOfChordsAroundTheRing) {
  const PolygonCase& c = GetParam();
  SetMode(c.mode);
  Query("CL").s7 = c.clearance;
  Run(kOneRing);
  QStringList pass;
  // In mode 2 the probe first goes to the raised pass start before the tracking direction "AK" is
  // set. Mode 0 goes straight to "AK".
  if (c.mode == 2) pass << "VM 20.000,20.000,0.900,0.000000,0.000000,1.000000";
  pass << "AK 0.000000,0.000000,-1.000000"
       << "AS S,I0.5,USER";
  pass << c.moves;
  pass << "RN 0"
       << "AD 0"
       << "BF"
       << "IM" << kRingStartMove << "AD 0"
       << "IM"
       << "BF" << kRingStartMove << "VM 20.000,20.000,2.000,0.000000,0.000000,1.000000";
  // This matches OneRingBody up to the set-up. There is no "CQ" pass, because the polygon of "AM"
  // moves takes its place.
  const QStringList head{"VM 20.000,20.000,2.000,0.000000,0.000000,1.000000",
                         kRingStartMove,
                         "BR",
                         "FS 0",
                         kRingStartMove,
                         "WM X20.000,Y20.000,Z0.900",
                         "AS S,I0.5,USER"};
  EXPECT_EQ(host_.Posted(), Whole(head + pass));
}

// With clearance 2 a chord's middle must stay within 1 of the radius-10 ring. Seven chords leave
// 10·(1 − cos(180°/7)) ≈ 0.99, while six would leave 1.34. The vertices sit at multiples of 360°/7
// about (10, 20); for example 10 + 10·cos 51.4° = 16.235 and 20 + 10·sin 51.4° = 27.818. The last
// chord closes at the start.
const QStringList kSevenChords{"AM X16.235,Y27.818,Z0.000", "AM X7.775,Y29.749,Z0.000",  "AM X0.990,Y24.339,Z0.000",
                               "AM X0.990,Y15.661,Z0.000",  "AM X7.775,Y10.251,Z0.000",  "AM X16.235,Y12.182,Z0.000",
                               "AM X20.000,Y20.000,Z0.000"};
// With no clearance three chords are used, 120 degrees apart: 10 + 10·cos 120° = 5, and 20 ±
// 10·sin 120° gives 28.660 and 11.340.
const QStringList kThreeChords{"AM X5.000,Y28.660,Z0.000", "AM X5.000,Y11.340,Z0.000", "AM X20.000,Y20.000,Z0.000"};

INSTANTIATE_TEST_SUITE_P(
    Modes, CircPlanePolygon,
    ::testing::Values(PolygonCase{"Mode2ClearanceTwoSevenChords", 2, 2, kSevenChords},
                      PolygonCase{"Mode0ClearanceTwoSevenChords", 0, 2, kSevenChords},
                      PolygonCase{"Mode2NoClearanceThreeChords", 2, 0, kThreeChords}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CircPlaneScan, AFaultedPassReturnsAlongTheRingAndIsScannedAgain) {
  // The circular pass stops a quarter round (deflection status 2); the probe
  // goes back round the ring, clear of it by the probe and the clearance,
  // and tracks the ring as a polygon.
  Query("CL").s7 = 2;
  // The stopped pass answers two points. The polygon pass that follows answers three points with
  // status 1, which ends the ring.
  host_.On("RN 0").Points({{20, 20, 0}, {10, 30, 0}}).scanDeflectStatus = 2;
  host_.OnAgain("RN 0").Points({{20, 20, 0}, {0, 20, 0}, {20, 20, 0}}).scanDeflectStatus = 1;
  // The first "IM" puts the probe at (10, 30), 90 degrees round from the start about the centre
  // (10, 20), so the return runs −90 degrees. The second "IM" puts it back at the pass start.
  PositionAt(host_.On("IM"), 10, 30, 0.95);
  PositionAt(host_.OnAgain("IM"), 20, 20, 0.9);
  Run(kOneRing);
  // The return radius 13 is the ring radius 10 plus the probe radius 1 plus the clearance 2. The
  // direction (0, 1, 0) points outward at the stop point. "SD 10" is used for the return, then the
  // fixture's 20 is set back.
  const QString back =
      "VM 10.000,30.000,0.000,0.000000,0.000000,1.000000 | DW | TU 1.000,2.000,3.000 | SD 10 | "
      "CW S,0.000,0.000,1.000,0.000,1.000,0.000,10.000,20.000,0.000,13,0,-90 | SD 20";
  EXPECT_EQ(host_.Posted(),
            Whole(QStringList{"VM 20.000,20.000,2.000,0.000000,0.000000,1.000000", kRingStartMove, "BR", "FS 0",
                              kRingStartMove, "WM X20.000,Y20.000,Z0.900", "AS S,I0.5,USER", kRingPass, "RN 0", "IM",
                              back, "TT 0.01,0.01,0.01", kRingStartMove,
                              "VM 20.000,20.000,0.900,0.000000,0.000000,1.000000", "AK 0.000000,0.000000,-1.000000",
                              "AS S,I0.5,USER"} +
                  kSevenChords +
                  QStringList{"RN 0", "AD 0", "BF", "IM", kRingStartMove, "AD 0", "IM", "BF", kRingStartMove,
                              "VM 20.000,20.000,2.000,0.000000,0.000000,1.000000"}));
  // Five points: the two from the stopped pass and the three from the polygon pass.
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")).size(), 5u);
}

TEST_F(CircPlaneScan, AStopThreeQuartersRoundGoesBackTheWayItCame) {
  host_.On("RN 0").scanDeflectStatus = 2;
  host_.OnAgain("RN 0").scanDeflectStatus = 1;
  // A stop at (10, 10) is 270 degrees round, so the return runs −270 degrees. It uses the outward
  // direction (0, −1, 0) and radius 12, with the fixture's clearance of 1.
  PositionAt(host_.On("IM"), 10, 10, 0.9);
  PositionAt(host_.OnAgain("IM"), 20, 20, 0.9);
  Run(kOneRing);
  const QStringList cw = host_.Posted().filter("CW S,");
  ASSERT_EQ(cw.size(), 1);
  EXPECT_TRUE(cw[0].contains("CW S,0.000,0.000,1.000,0.000,-1.000,0.000,10.000,20.000,0.000,12,0,-270 |"))
      << cw[0].toStdString();
}

TEST_F(CircPlaneScan, AReturnTheControllerRefusesSendsManual) {
  host_.On("RN 0").scanDeflectStatus = 2;
  host_.OnAgain("RN 0").scanDeflectStatus = 1;
  PositionAt(host_.On("IM"), 10, 30, 0.9);
  PositionAt(host_.OnAgain("IM"), 20, 20, 0.9);
  // Status 1 on the combined return post refuses it. The scan then posts "MN" and moves to the
  // raised pass start, and it skips the "TT" that normally follows a return.
  Prefix("VM 10.000,30.000,0.000").s0 = 1;
  Run(kOneRing);
  const QStringList posted = host_.Posted();
  const int at = static_cast<int>(posted.indexOf(QRegularExpression("^VM 10.000,30.000.*CW S.*")));
  ASSERT_GT(at, 0);
  EXPECT_EQ(posted[at + 1], "MN");
  EXPECT_EQ(posted[at + 2], "VM 20.000,20.000,0.900,0.000000,0.000000,1.000000");
  EXPECT_EQ(CountPosted("TT "), 1);  // only the one of the save
}

TEST_F(CircPlaneScan, AWatchThatNeverClearsEndsTheScanAfterABoundedNumberOfPasses) {
  // A status outside 0, 1 and 2 leaves only "RN 0" a pass; it must not go on for ever.
  host_.On("RN 0").scanDeflectStatus = 3;
  PositionAt(host_.On("IM"), 10, 30, 0.9);
  Run(kOneRing);
  // Only the first pass is circular. Every later pass is preceded by a return, which gives passes
  // − 1 "CW" moves. After the last read the restore follows directly, with no lift-off.
  const int passes = scan::FormScanCircPlane::kMaxPassesPerRing;
  EXPECT_EQ(CountPosted("RN 0"), passes);
  EXPECT_EQ(CountPosted("CQ "), 1);
  EXPECT_EQ(host_.Posted().filter(" | CW S,").size(), passes - 1);
  EXPECT_EQ(host_.Posted().mid(host_.Posted().size() - 5), (QStringList{"RN 0"} + Restore(true)));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

TEST_F(CircPlaneScan, OfflineEachRingPostsThreeNominalPoints) {
  Common().mpOnline_ = false;
  // The diameters 40 and 20 give two rings. Each ring gets three nominal points 120 degrees apart:
  // on radius 10 these are (5, 20 ± 8.660), and on radius 20 they are (0, 20 ± 17.321).
  Run("PS,0.2,2,10,20,0,0,0,1,40,20");
  EXPECT_EQ(CountPosted("RN 0"), 0);
  EXPECT_EQ(host_.Posted().filter("BM "),
            (QStringList{"BM 20.000,20.000,0.000", "BM 5.000,28.660,0.000", "BM 5.000,11.340,0.000",
                         "BM 30.000,20.000,0.000", "BM 0.000,37.321,0.000", "BM 0.000,2.679,0.000"}));
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")).size(), 6u);
  // A step of 0.2 leaves the controller's filter alone.
  EXPECT_EQ(CountPosted("FS 0"), 0);
  // The restore then has no "FS 1".
  EXPECT_EQ(host_.Posted().mid(host_.Posted().size() - 3), Restore(false));
}

TEST_F(CircPlaneScan, InchesLowerTheSpacingAboveWhichTheFilterGoesOff) {
  Common().inches_ = true;
  // In inches, 0.011 still switches the filter off but 0.009 does not. ClearRecord between the
  // runs makes the second count see only its own posts.
  Run("PS,0.011,1,1,2,0,0,0,1,2,2");
  EXPECT_EQ(CountPosted("FS 0"), 1);
  host_.ClearRecord();
  Run("PS,0.009,1,1,2,0,0,0,1,2,2");
  EXPECT_EQ(CountPosted("FS 0"), 0);
}

// --- Ways it ends early -----------------------------------------------------

struct CircPlaneRefusalCase {
  const char* name;
  const char* instruction;
};

class CircPlaneRefusal : public CircPlaneScan, public ::testing::WithParamInterface<CircPlaneRefusalCase> {};

// A rejected instruction posts nothing, not even the save, and the trap is never written.
TEST_P(CircPlaneRefusal, AnInstructionItCannotUseEndsWithoutAnyCommand) {
  Run(GetParam().instruction);
  EXPECT_EQ(host_.Posted(), QStringList{});
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_TRUE(Common().trapWrites_.empty());
}

// An instruction is refused if it has any field count but 11, a mode other than PA or PS, a step
// of 0, a ring count of 0 or below, a start diameter of 0, or a negative end diameter. A trailing
// comma adds an empty twelfth field.
INSTANTIATE_TEST_SUITE_P(
    BadInstructions, CircPlaneRefusal,
    ::testing::Values(CircPlaneRefusalCase{"TenFields", "PA,2,3,10,20,0,0,0,1,40"},
                      CircPlaneRefusalCase{"TwelveFields", "PA,2,3,10,20,0,0,0,1,40,20,1"},
                      CircPlaneRefusalCase{"ATrailingCommaMakesTwelve", "PA,2,3,10,20,0,0,0,1,40,20,"},
                      CircPlaneRefusalCase{"SpacingModePX", "PX,2,3,10,20,0,0,0,1,40,20"},
                      CircPlaneRefusalCase{"StepZero", "PA,0,3,10,20,0,0,0,1,40,20"},
                      CircPlaneRefusalCase{"NoRing", "PA,2,0,10,20,0,0,0,1,40,20"},
                      CircPlaneRefusalCase{"RingsBelowZero", "PA,2,-2,10,20,0,0,0,1,40,20"},
                      CircPlaneRefusalCase{"StartDiameterZero", "PA,2,3,10,20,0,0,0,1,40,0"},
                      CircPlaneRefusalCase{"EndDiameterBelowZero", "PA,2,3,10,20,0,0,0,1,-40,20"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CircPlaneScan, TheSpacingModeIsReadFromItsFirstTwoLettersInAnyCase) {
  // A trailing space, a third letter, a leading space and lower case are all accepted. Each run
  // must begin with the save and make one circular pass.
  for (const char* instruction : {"pa ,2,1,10,20,0,0,0,1,20,20", "PAX,2,1,10,20,0,0,0,1,20,20",
                                  " ps,0.5,1,10,20,0,0,0,1,20,20"}) {
    SCOPED_TRACE(instruction);
    host_.ClearRecord();
    Run(instruction);
    ASSERT_FALSE(host_.Posted().isEmpty());
    EXPECT_EQ(host_.Posted().first(), "AL");
    EXPECT_EQ(CountPosted("CQ S,"), 1);
  }
}

TEST_F(CircPlaneScan, OneRingBetweenTwoDiametersIsARunTimeErrorThatRestores) {
  // One ring needs equal start and end diameters. 40 and 20 pass the parse but fail after the
  // save, so only the restore follows, with no "FS 1" because no motion was posted.
  Run("PA,2,1,10,20,0,0,0,1,40,20");
  EXPECT_EQ(host_.Posted(), Save() + Restore(false));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

struct FailureCase {
  const char* name;
  const char* text;  // the command that fails
  int occurrence;    // its n-th post fails
};

class CircPlaneFailure : public CircPlaneScan, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CircPlaneFailure, RestoresAndEndsAfterTheFailedCommand) {
  const FailureCase& c = GetParam();
  const QString text = QString::fromLatin1(c.text);
  // Earlier occurrences of the text answer with status 0 so the scan moves on; only the chosen
  // occurrence answers 1101.
  for (int k = 1; k <= c.occurrence; ++k) (k == 1 ? host_.On(text) : host_.OnAgain(text)).s0 = k == c.occurrence ? 1101 : 0;
  Run(kOneRing);
  const QStringList body = OneRingBody();
  int at = -1;
  // The same "VM … 0.000" text is the approach, the ring's start and the lift-off, so the chosen
  // occurrence is located by counting matches through the body.
  for (int seen = 0; seen < c.occurrence; ++seen) at = static_cast<int>(body.indexOf(text, at + 1));
  ASSERT_GE(at, 0);
  // "ApproachAbove" fails before "FS 0" is sent, so its restore has no "FS 1".
  const bool fsSent = body.mid(0, at + 1).contains("FS 0");
  EXPECT_EQ(host_.Posted(), Save() + body.mid(0, at + 1) + Restore(fsSent));
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CircPlaneFailure,
    ::testing::Values(FailureCase{"ApproachAbove", "VM 20.000,20.000,2.000,0.000000,0.000000,1.000000", 1},
                      FailureCase{"ApproachOnTheFace", "VM 20.000,20.000,0.000,0.000000,0.000000,1.000000", 1},
                      FailureCase{"RingStart", "VM 20.000,20.000,0.000,0.000000,0.000000,1.000000", 2},
                      FailureCase{"PassStart", "WM X20.000,Y20.000,Z0.900", 1},
                      FailureCase{"SetUp", "AS S,I0.5,USER", 1},
                      FailureCase{"LiftOff", "VM 20.000,20.000,0.000,0.000000,0.000000,1.000000", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CircPlaneScan, ARunTimeErrorRestoresAndEnds) {
  // A point count too large for a Long.
  host_.On("RN 0").s7 = 1e12;
  Run(kOneRing);
  const QStringList body = OneRingBody();
  // The first nine body posts end with "RN 0". The oversized count fails right after that read, so
  // nothing between the read and the restore is posted.
  EXPECT_EQ(host_.Posted(), Save() + body.mid(0, 9) + Restore(true));
}

}  // namespace
