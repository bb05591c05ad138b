// The controller's answers to each command text, its passes over the part
// and its injected faults.
#include "sim/Controller.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>

namespace sim {
namespace {

// The default part without form error or noise, so that results are exact.
SimConfig QuietScene() {
  SimConfig c = DefaultScene();
  for (Feature& f : c.features) {
    f.noise = 0;
    f.lobes = 0;
  }
  return c;
}

class ControllerTest : public ::testing::Test {
 protected:
  int Run(const QString& text) {
    last_ = machine_.Execute(text);
    return last_.status;
  }
  void RunAll(const QStringList& texts) {
    for (const QString& t : texts) ASSERT_EQ(Run(t), kOk) << t.toStdString() << ": " << last_.message.toStdString();
  }
  Vec3 Where() {
    EXPECT_EQ(Run("IM"), kOk);
    const auto& s = machine_.Common().s;
    return Vec3(s[2][0], s[3][0], s[4][0]);
  }
  // Angle of a point about (cx, cy) in XY, degrees in [0, 360).
  static double Angle(const Vec3& p, double cx, double cy) {
    const double a = std::atan2(p.y() - cy, p.x() - cx) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
  }

  Controller machine_{QuietScene()};
  CommandOutcome last_;
};

TEST_F(ControllerTest, SettingQueriesAnswerInS7S8S10) {
  struct Case {
    const char* query;
    double s7, s8, s10;
  };
  const Case cases[] = {{"AL", 5, -1, -1},        {"CL", 2, -1, -1},        {"PR", 2, -1, -1},
                        {"FS", 1, -1, -1},        {"KD", 0.3, -1, -1},      {"K1", 0.05, -1, -1},
                        {"SD", 10, -1, -1},       {"KS", 5, 3, -1},         {"KT", 0.05, -1, -1},
                        {"TT", 0.03, 0.03, 0.03}, {"TU", 0.05, 0.05, 0.05}, {"TV", 0.05, 0.05, 0.05}};
  for (const Case& c : cases) {
    machine_.Common().s8 = machine_.Common().s10 = -1;
    ASSERT_EQ(Run(c.query), kOk) << c.query;
    EXPECT_DOUBLE_EQ(machine_.Common().s7, c.s7) << c.query;
    EXPECT_DOUBLE_EQ(machine_.Common().s8, c.s8) << c.query;
    EXPECT_DOUBLE_EQ(machine_.Common().s10, c.s10) << c.query;
  }
}

TEST_F(ControllerTest, SettingsSentAreAnsweredBack) {
  struct Case {
    const char* set;
    const char* query;
    double s7, s8, s10;
  };
  const Case cases[] = {{"KD 0.15", "KD", 0.15, 0, 0},
                        {"K1 0.01", "K1", 0.01, 0, 0},
                        {"FS 0", "FS", 0, 0, 0},
                        {"SD 25", "SD", 25, 0, 0},
                        {"KS 4.5,2", "KS", 4.5, 2, 0},
                        {"KT 0.2", "KT", 0.2, 0, 0},
                        {"TT 0.01,0.02,0.03", "TT", 0.01, 0.02, 0.03},
                        {"TU 0.1,0.2,0.3", "TU", 0.1, 0.2, 0.3},
                        {"TV 1E-05,0,2", "TV", 1e-5, 0, 2},
                        {"AL 7", "AL", 7, 0, 0},
                        {"CL 0", "CL", 0, 0, 0},
                        {"PR 4", "PR", 4, 0, 0}};
  for (const Case& c : cases) {
    machine_.Common().s8 = machine_.Common().s10 = 0;
    ASSERT_EQ(Run(c.set), kOk) << c.set << last_.message.toStdString();
    ASSERT_EQ(Run(c.query), kOk);
    EXPECT_DOUBLE_EQ(machine_.Common().s7, c.s7) << c.set;
    EXPECT_DOUBLE_EQ(machine_.Common().s8, c.s8) << c.set;
    EXPECT_DOUBLE_EQ(machine_.Common().s10, c.s10) << c.set;
  }
}

TEST_F(ControllerTest, MovesPlaceTheProbeCentre) {
  struct Case {
    const char* move;
    Vec3 centre;
  };
  const Case cases[] = {
      {"VM 10,20,0,1,0,0", Vec3(11, 20, 0)},  // one probe radius off the point along the direction
      {"VM 10.000,20.000,0.000,0.000000,0.000000,2.000000", Vec3(10, 20, 1)},
      {"WM X1.5,Y-2,Z3", Vec3(1.5, -2, 3)},
      {"AM X5,Y6,Z7", Vec3(5, 6, 7)},
      {"AM Z9", Vec3(5, 6, 9)},
      {"CW S,0,0,1,1,0,0,10,20,0,5,0,90", Vec3(10, 25, 0)},
      {"CW S,0,0,1,1,0,0,10,20,0,5,0,-90", Vec3(10, 15, 0)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.move), kOk) << c.move;
    EXPECT_LT((Where() - c.centre).norm(), 1e-9) << c.move;
  }
}

TEST_F(ControllerTest, PlainCommandsCompleteWithoutResults) {
  for (const char* t : {"BR", "BF", "CU", "DW", "MN", "AD", "AD 0", "PO D", "CB", "CB INTERNAL"}) {
    EXPECT_EQ(Run(t), kOk) << t;
  }
}

TEST_F(ControllerTest, MalformedOrUnknownTextsFailAndChangeNothing) {
  RunAll({"WM X1,Y2,Z3"});
  struct Case {
    const char* text;
    int status;
  };
  const Case cases[] = {
      {"", kUnknownCommand},
      {"X", kUnknownCommand},
      {"ZZ", kUnknownCommand},
      {"vm 1,2,3,0,0,1", kUnknownCommand},
      {"VM1,2,3,0,0,1", kUnknownCommand},
      {"VM 1,2,3", kMalformedCommand},
      {"VM  1,2,3,0,0,1", kMalformedCommand},
      {"VM ", kMalformedCommand},
      {"VM 1,2,3,0,0,0", kValueOutOfRange},
      {"VM 1.5.3,2,3,0,0,1", kMalformedCommand},
      {"KD 0,25", kMalformedCommand},
      {"KD abc", kMalformedCommand},
      {"KD 5", kValueOutOfRange},
      {"KD 1e400", kMalformedCommand},
      {"KD nan", kMalformedCommand},
      {"FS 1.5", kMalformedCommand},
      {"PR 0", kValueOutOfRange},
      {"AS Q,I1", kMalformedCommand},
      {"AS S,I0,USER", kValueOutOfRange},
      {"AS S,I1,USER,X", kMalformedCommand},
      {"CQ XY,1,2,3", kMalformedCommand},
      {"CQ AB,1,2,3,0,360", kMalformedCommand},
      {"RN 1", kMalformedCommand},
      {"RN", kMalformedCommand},
      {"RB 2", kMalformedCommand},
      {"RB -1", kBufferIndex},
      {"UM 1", kBufferIndex},
      {"TM +Q,XY", kMalformedCommand},
      {"TM +X,XY,XI1", kMalformedCommand},
      {"AD 1", kMalformedCommand},
      {"AK 0,0,0", kValueOutOfRange},
      {"AM W5", kMalformedCommand},
      {"AM X1,X2", kMalformedCommand},
      {"BC W1,0,0", kMalformedCommand},
      {"B2 Q", kMalformedCommand},
      {"BS", kFitFailed},
      {"IM 1", kMalformedCommand},
      {"PO X", kMalformedCommand},
      {"CQ XY,10,20,5,0,360", kNotSetUp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.text), c.status) << c.text;
    EXPECT_EQ(machine_.Common().s0, c.status) << c.text;
    EXPECT_FALSE(last_.message.isEmpty()) << c.text;
  }
  EXPECT_LT((Where() - Vec3(1, 2, 3)).norm(), 1e-12);
  EXPECT_DOUBLE_EQ(machine_.Settings().KD, 0.3);
  EXPECT_EQ(machine_.Settings().FS, 1);
}

TEST_F(ControllerTest, NumbersKeepThePointWhateverTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(Run("KD 0.25"), kOk);
  EXPECT_EQ(Run("KD 0,25"), kMalformedCommand);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_DOUBLE_EQ(machine_.Settings().KD, 0.25) << (german ? "with a German locale" : "");
}

// A circular pass of the bore at (10, 20, 0), diameter 25: the probe centre
// runs at 12.5 - (1 - 0.3) and the points are on the wall.
TEST_F(ControllerTest, CircularPassInTheWorkingPlaneReturnsWallPoints) {
  RunAll({"VM 22.5,20,0,-1,0,0", "WM X21.8,Y20,Z0", "AS P,C10.000,20.000,I2.000,USER"});
  EXPECT_EQ(machine_.Common().s7, 1);  // first pass mode
  EXPECT_DOUBLE_EQ(machine_.Common().s8, 0.3);
  RunAll({"CU", "CQ XY,10.000,20.000,11.800,0.000,360.000", "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_EQ(machine_.Common().s7, 180);
  ASSERT_EQ(pts.size(), 180u);
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_NEAR(std::hypot(pts[i].x() - 10, pts[i].y() - 20), 12.5, 1e-9);
    EXPECT_NEAR(Angle(pts[i], 10, 20), 2.0 * i, 1e-6);
  }
  EXPECT_EQ(machine_.Common().scanDeflectStatus, 1);
}

TEST_F(ControllerTest, NegativePolarStepRunsTheOtherWayAndArcsStopAtTheirEnd) {
  RunAll({"WM X21.8,Y20,Z0", "AS P,C10,20,I-10,USER", "CQ XY,10,20,11.8,0,90", "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_EQ(pts.size(), 10u);  // 0, -10, ..., -90
  EXPECT_NEAR(Angle(pts[1], 10, 20), 350, 1e-6);
  EXPECT_NEAR(Angle(pts.back(), 10, 20), 270, 1e-6);
}

TEST_F(ControllerTest, CircularPassInSpaceOnASphereRow) {
  // Row at latitude 30 degrees of the ball at (110, 80, 0), diameter 25.
  const double rc = 12.5 + 0.7;
  const QString cq = QString("CQ S,0,0,1,1,0,0,110,80,%1,%2,0,360").arg(rc * 0.5).arg(rc * std::sqrt(3.0) / 2);
  RunAll({"AS S,I0.5,USER", cq, "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_GT(pts.size(), 100u);
  for (const Vec3& p : pts) EXPECT_NEAR((p - Vec3(110, 80, 0)).norm(), 12.5, 1e-9);
}

TEST_F(ControllerTest, TrackingPassFollowsTheWholeBore) {
  RunAll({"VM 22.5,20,0,-1,0,0", "AK 1,0,0", "AS S,I0.5,USER", "TM +Y,XY", "RN 0"});
  const auto& pts = machine_.Common().s9;
  const double expected = 2 * M_PI * 11.8 / 0.5;
  EXPECT_NEAR(static_cast<double>(pts.size()), expected, 2);
  double minAngle = 360, maxAngle = 0;
  for (const Vec3& p : pts) {
    EXPECT_NEAR(std::hypot(p.x() - 10, p.y() - 20), 12.5, 1e-6);
    EXPECT_NEAR(p.z(), 0, 1e-9);
    minAngle = std::min(minAngle, Angle(p, 10, 20));
    maxAngle = std::max(maxAngle, Angle(p, 10, 20));
  }
  EXPECT_LT(minAngle, 0.1);
  EXPECT_GT(maxAngle, 357);
  // The label +Y sends the probe up from the start at angle 0: counter-clockwise.
  EXPECT_NEAR(Angle(pts[1], 10, 20), 0.5 / 11.8 * 180 / M_PI, 0.05);
  RunAll({"AD"});
  EXPECT_NEAR(machine_.Common().s7, -1, 0.01);  // surface normal into the bore
  EXPECT_FALSE(machine_.ScanArmed());
  // Off the surface along that normal: a plain move, not a pass.
  RunAll({"AM X15,Y20,Z0"});
  EXPECT_LT((Where() - Vec3(15, 20, 0)).norm(), 1e-12);
}

TEST_F(ControllerTest, TrackingPassOverAnIncrementStopsAtTheEnd) {
  RunAll({"VM 22.5,20,0,-1,0,0", "AK 1,0,0", "AS S,I0.5,USER", "TM +Y,XY,XI-12.5,YI12.5,ZI0", "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_GT(pts.size(), 30u);
  EXPECT_NEAR(Angle(pts.back(), 10, 20), 90, 2.5);
  EXPECT_LE(Angle(pts.back(), 10, 20), 90.01);
  for (const Vec3& p : pts) EXPECT_LE(Angle(p, 10, 20), 90.01);
}

TEST_F(ControllerTest, TrackingAboutATiltedAxisStaysInItsPlane) {
  // The cylinder bore at (10, 80, -40), tracked about its axis at z = -20.
  RunAll({"VM 25,80,-20,-1,0,0", "AK 1,0,0", "AS S,I1,USER", "TM +Y,0,0,1", "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_GT(pts.size(), 80u);
  for (const Vec3& p : pts) {
    EXPECT_NEAR(std::hypot(p.x() - 10, p.y() - 80), 15, 1e-6);
    EXPECT_NEAR(p.z(), -20, 1e-9);
  }
}

TEST_F(ControllerTest, StraightPassesPacedByAxisAndTrackedOnThePlane) {
  // The face at (160, 80, 0): a plain pass with the probe centre 0.7 above it.
  RunAll({"WM X150,Y80,Z0.7", "AS X,I1,USER", "AM X170,Y80,Z0.7", "RN 0"});
  ASSERT_EQ(machine_.Common().s9.size(), 21u);
  for (size_t i = 0; i < 21; ++i) {
    EXPECT_NEAR(machine_.Common().s9[i].x(), 150 + i, 1e-9);
    EXPECT_NEAR(machine_.Common().s9[i].z(), 0, 1e-12);
  }
  // A tracked pass towards a surface point.
  RunAll({"VM 150,70,0,0,0,1", "AK 0,0,-1", "AS S,I2,USER", "AM X150,Y90,Z0", "RN 0"});
  ASSERT_EQ(machine_.Common().s9.size(), 11u);
  EXPECT_NEAR(machine_.Common().s9.back().y(), 90, 1e-6);
  RunAll({"AD 0"});
  EXPECT_NEAR(machine_.Common().s10, 1, 1e-12);
}

TEST_F(ControllerTest, EllipseIsTrackedWithPolarPacing) {
  // The pocket at (160, 20, 0), half axes 15 and 10.
  RunAll({"VM 175,20,0,-1,0,0", "AK 1,0,0", "AS P,C160,20,I10,USER", "TM +Y,XY", "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_NEAR(static_cast<double>(pts.size()), 36, 1);
  for (size_t i = 0; i < pts.size(); ++i) {
    const double x = pts[i].x() - 160, y = pts[i].y() - 20;
    EXPECT_NEAR(x * x / 225 + y * y / 100, 1, 1e-4);
    EXPECT_NEAR(Angle(pts[i], 160, 20), 10.0 * i, 0.05);
  }
}

TEST_F(ControllerTest, FreeContourIsTrackedToAnEndPoint) {
  // The boss outline at (210, 20, 0): from its left end along the bottom edge.
  RunAll({"VM 190,20,0,-1,0,0", "AK 1,0,0", "AS S,I0.5,INTERNAL", "TM -Y,XY,X225,Y10,Z0", "RN 0"});
  const auto& pts = machine_.Common().s9;
  ASSERT_GT(pts.size(), 50u);
  EXPECT_NEAR(pts.back().x(), 225, 0.5);
  EXPECT_NEAR(pts.back().y(), 10, 0.5);
  for (const Vec3& p : pts) EXPECT_LE(p.y(), 20.0 + 1e-9);
}

// A lobed bore gives its lobes back: the Fourier coefficients of the radii.
TEST(ControllerLobes, CircularPassOverALobedCircleGivesTheLobesBack) {
  SimConfig scene = QuietScene();
  Feature lobed;
  lobed.kind = Feature::Kind::Circle;
  lobed.centre = Vec3(0, 0, 0);
  lobed.radius = 20;
  lobed.inner = false;
  lobed.lobes = 5;
  lobed.lobeAmplitude = 0.02;
  lobed.lobePhaseDeg = 30;
  lobed.noise = 0.001;
  scene.features = {lobed};
  Controller machine(scene);
  for (const char* t : {"WM X20.7,Y0,Z0", "AS P,C0,0,I0.5,USER", "CQ XY,0,0,20.7,0,360", "RN 0"}) {
    ASSERT_EQ(machine.Execute(t).status, kOk) << t;
  }
  const auto& pts = machine.Common().s9;
  ASSERT_EQ(pts.size(), 720u);
  const auto harmonic = [&](int order, double& amplitude, double& phaseDeg) {
    double a = 0, b = 0;
    for (const Vec3& p : pts) {
      const double t = std::atan2(p.y(), p.x()), r = std::hypot(p.x(), p.y()) - 20;
      a += r * std::cos(order * t);
      b += r * std::sin(order * t);
    }
    a *= 2.0 / pts.size();
    b *= 2.0 / pts.size();
    amplitude = std::hypot(a, b);
    phaseDeg = -std::atan2(b, a) * 180 / M_PI;
  };
  double amplitude, phase;
  harmonic(5, amplitude, phase);
  EXPECT_NEAR(amplitude, 0.02, 0.0003);
  EXPECT_NEAR(phase, 30, 1.0);
  for (int order : {2, 3, 4, 6}) {
    harmonic(order, amplitude, phase);
    EXPECT_LT(amplitude, 0.0003) << order;
  }
}

TEST_F(ControllerTest, BufferHoldsPassPointsAndPostedPoints) {
  RunAll({"WM X21.8,Y20,Z0", "AS P,C10,20,I30,USER", "CQ XY,10,20,11.8,0,360", "RN 0", "RB"});
  EXPECT_EQ(machine_.Common().s7, 12);
  RunAll({"RB -4"});
  EXPECT_NEAR(machine_.Common().s7, 10 + 12.5 * std::cos(M_PI / 2), 1e-9);
  EXPECT_NEAR(machine_.Common().s8, 20 + 12.5, 1e-9);
  RunAll({"UM 4", "RB"});
  EXPECT_EQ(machine_.Common().s7, 11);
  RunAll({"RB -4"});
  EXPECT_NEAR(machine_.Common().s8, 20 + 12.5 * std::sin(2 * M_PI / 3), 1e-9);  // the former fifth
  RunAll({"CB", "BM 1,0,0", "BM 0,1,0", "BM -1,0,0", "RB"});
  EXPECT_EQ(machine_.Common().s7, 3);
  EXPECT_EQ(machine_.Buffer().size(), 3u);
}

// Removals in any order renumber the points above them at once, whether
// the buffer squeezes them out at once or later.
TEST_F(ControllerTest, RemovedPointsRenumberTheRestInAnyOrder) {
  std::vector<double> kept;
  for (int i = 1; i <= 12; ++i) {
    RunAll({QString("BM %1,0,0").arg(i)});
    kept.push_back(i);
  }
  const auto remove = [&](int j) {
    RunAll({QString("UM %1").arg(j)});
    kept.erase(kept.begin() + (j - 1));
  };
  const auto expectBuffer = [&](const char* when) {
    RunAll({"RB"});
    ASSERT_EQ(machine_.Common().s7, static_cast<double>(kept.size())) << when;
    for (size_t j = kept.size(); j >= 1; --j) {
      RunAll({QString("RB -%1").arg(j)});
      EXPECT_EQ(machine_.Common().s7, kept[j - 1]) << when << ", point " << j;
    }
  };
  // From the last point down, as an outlier rejection goes, with reads between.
  remove(12);
  RunAll({"RB -11"});
  EXPECT_EQ(machine_.Common().s7, 11);
  remove(9);
  remove(3);
  RunAll({"RB -9"});
  EXPECT_EQ(machine_.Common().s7, 11);  // the former eleventh
  expectBuffer("after removals from the top down");
  // Then upwards again, and past the end.
  remove(2);
  remove(5);
  EXPECT_EQ(Run(QString("UM %1").arg(kept.size() + 1)), kBufferIndex);
  EXPECT_EQ(Run(QString("RB -%1").arg(kept.size() + 1)), kBufferIndex);
  expectBuffer("after removals upwards");
  ASSERT_EQ(machine_.Buffer().size(), kept.size());
  for (size_t j = 0; j < kept.size(); ++j) EXPECT_EQ(machine_.Buffer()[j].point.x(), kept[j]);
}

TEST_F(ControllerTest, CircleFitOfMeasuredPointsTellsTheProbeSide) {
  struct Case {
    const char* wm;
    const char* cq;
    double cx, cy, centreRadius;
    int code;
  };
  const Case cases[] = {
      {"WM X21.8,Y20,Z0", "CQ XY,10,20,11.8,0,360", 10, 20, 11.5, 4},  // bore: add the probe radius
      {"WM X70.7,Y20,Z0", "CQ XY,60,20,10.7,0,360", 60, 20, 11.0, 6},  // boss: take it off
  };
  for (const Case& c : cases) {
    RunAll({"BF", "CB", c.wm, "AS S,I1,USER", c.cq, "RN 0", "BC"});
    EXPECT_NEAR(machine_.Common().s[2][0], c.cx, 1e-6);
    EXPECT_NEAR(machine_.Common().s[3][0], c.cy, 1e-6);
    EXPECT_NEAR(machine_.Common().s[6][0], c.centreRadius, 1e-6);
    EXPECT_EQ(machine_.Common().s4, c.code);
    EXPECT_NEAR(machine_.Common().s7, 0, 1e-6);
    RunAll({"PO D"});
  }
  EXPECT_EQ(machine_.PostedFits().size(), 2u);
}

TEST_F(ControllerTest, FitsOfPostedPoints) {
  RunAll({"CB", "BM 3,0,0", "BM 0,3,0", "BM -3,0,0", "BM 0,-3,0", "BC"});
  EXPECT_EQ(machine_.Common().s4, 0);
  EXPECT_NEAR(machine_.Common().s[6][0], 3, 1e-9);
  RunAll({"CB INTERNAL", "BM INTERNAL,1,0,5", "BM INTERNAL,0,1,5", "BM INTERNAL,-1,0,5", "BC INTERNAL,V0,0,1"});
  EXPECT_NEAR(machine_.Common().s[4][0], 5, 1e-9);
  EXPECT_NEAR(machine_.Common().s[2][0], 0, 1e-9);
  RunAll({"CB", "BM 0,0,0", "BM 1,1,0", "BM 2,2,0", "B2 +Y"});
  EXPECT_NEAR(machine_.Common().s[14][0], std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(machine_.Common().s[15][0], std::sqrt(0.5), 1e-9);
}

TEST_F(ControllerTest, CylinderConeAndSphereFitsFromScannedLevels) {
  // Two levels of the cylinder bore at (10, 80, -40), diameter 30.
  RunAll({"AS S,I1,USER", "CQ S,0,0,1,1,0,0,10,80,-30,14.3,0,360", "RN 0", "AS S,I1,USER",
          "CQ S,0,0,1,1,0,0,10,80,-10,14.3,0,-360", "RN 0", "BI 0.02,0,1"});
  EXPECT_NEAR(machine_.Common().s[16][0], 1, 1e-9);
  EXPECT_NEAR(machine_.Common().s[6][0], 15, 1e-6);
  EXPECT_NEAR(machine_.Common().s[2][0], 10, 1e-6);
  // Two levels of the cone at (110, 20, -20): diameter 30 at the base, 20 at the top.
  const double k = -5.0 / 20, n = std::sqrt(1 + k * k);
  const auto level = [&](double h) {
    const double radius = 15 + k * h + 0.7 / n;  // probe centre off the surface along its normal
    return QString("CQ S,0,0,1,1,0,0,110,20,%1,%2,0,360").arg(-20 + h + 0.7 * -k / n).arg(radius);
  };
  RunAll({"CB", "AS S,I1,USER", level(5), "RN 0", "AS S,I1,USER", level(15), "RN 0", "BK 0,0,1"});
  EXPECT_NEAR(machine_.Common().s[16][0], 1, 1e-6);
  EXPECT_NEAR(machine_.Common().s8, std::atan(0.25) * 180 / M_PI, 1e-4);
  // A row of the ball gives its centre.
  RunAll({"CB", "AS S,I1,USER", "CQ S,0,0,1,1,0,0,110,80,6.6,11.4315,0,360", "RN 0", "AS S,I1,USER",
          "CQ S,0,0,1,1,0,0,110,80,0,13.2,0,360", "RN 0", "BS"});
  EXPECT_NEAR(machine_.Common().s[2][0], 110, 1e-6);
  EXPECT_NEAR(machine_.Common().s[4][0], 0, 1e-6);
}

TEST_F(ControllerTest, InchesAtTheInterface) {
  machine_.Config().inches = true;
  RunAll({"PR"});
  EXPECT_DOUBLE_EQ(machine_.Common().s7, 2 / 25.4);
  RunAll({"VM 1,1,0,0,0,1"});
  EXPECT_LT((Where() - Vec3(1, 1, 1 / 25.4)).norm(), 1e-12);
  EXPECT_LT((machine_.Position() - Vec3(25.4, 25.4, 1)).norm(), 1e-9);
  // The bore in inches: one point every 0.1 inch of path.
  const double c[2] = {10 / 25.4, 20 / 25.4}, path = 11.8 / 25.4;
  RunAll({QString("WM X%1,Y%2,Z0").arg(c[0] + path, 0, 'g', 17).arg(c[1], 0, 'g', 17), "AS S,I0.1,USER",
          QString("CQ XY,%1,%2,%3,0,360").arg(c[0], 0, 'g', 17).arg(c[1], 0, 'g', 17).arg(path, 0, 'g', 17), "RN 0"});
  EXPECT_EQ(machine_.Common().s9.size(), static_cast<size_t>(std::floor(2 * M_PI * path / 0.1)) + 1);
  for (const Vec3& p : machine_.Common().s9) EXPECT_NEAR(std::hypot(p.x() - c[0], p.y() - c[1]), 12.5 / 25.4, 1e-9);
}

// A working plane other than XY: a boss along X scanned in the plane YZ.
TEST(ControllerPlanes, CircularPassInTheYZPlane) {
  SimConfig scene = QuietScene();
  scene.plane[0] = 3, scene.plane[1] = 4, scene.plane[2] = 2;
  Feature boss;
  boss.kind = Feature::Kind::Circle;
  boss.centre = Vec3(5, 0, 0);
  boss.axis = Vec3::UnitX();
  boss.radius = 10;
  scene.features = {boss};
  Controller m(scene);
  for (const char* t : {"WM X5,Y10.7,Z0", "AS P,C0,0,I90,USER", "CQ YZ,0,0,10.7,0,360", "RN 0"}) {
    ASSERT_EQ(m.Execute(t).status, kOk) << t;
  }
  const auto& pts = m.Common().s9;
  ASSERT_EQ(pts.size(), 4u);
  const Vec3 expected[] = {Vec3(5, 10, 0), Vec3(5, 0, 10), Vec3(5, -10, 0), Vec3(5, 0, -10)};
  for (int i = 0; i < 4; ++i) EXPECT_LT((pts[i] - expected[i]).norm(), 1e-9) << i;
}

// --- Faults ---------------------------------------------------------------

TEST(ControllerFaults, FailureOfTheNthCommandAndOfMatchingTexts) {
  SimConfig scene = QuietScene();
  scene.failures = {{2, "", 0, 77}, {0, "VM ", 1, 5}};
  Controller m(scene);
  EXPECT_EQ(m.Execute("AL").status, kOk);
  EXPECT_EQ(m.Execute("CL").status, 77);
  EXPECT_EQ(m.Common().s0, 77);
  EXPECT_EQ(m.Execute("PR").status, kOk);
  EXPECT_EQ(m.Execute("VM 0,0,50,0,0,1").status, 5);
  EXPECT_NE(m.Position().z(), 51);  // the failed move did not happen
  EXPECT_EQ(m.Execute("VM 0,0,50,0,0,1").status, kOk);
  EXPECT_NEAR(m.Position().z(), 51, 1e-12);
}

TEST(ControllerFaults, PassModesAndDeflectionStatusesFollowTheirSequences) {
  SimConfig scene = QuietScene();
  scene.passModes = {2, 0};
  scene.deflectStatuses = {3};
  Controller m(scene);
  std::vector<int> modes;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m.Execute("AS S,I1,USER").status, kOk);
    modes.push_back(static_cast<int>(m.Common().s7));
  }
  EXPECT_EQ(modes, (std::vector<int>{2, 0, 1}));
  // The first pass is stopped half way by the deflection watch.
  ASSERT_EQ(m.Execute("CQ S,0,0,1,1,0,0,10,20,0,11.8,0,360").status, kOk);
  EXPECT_EQ(m.Common().scanDeflectStatus, 3);
  ASSERT_EQ(m.Execute("RN 0").status, kOk);
  const double full = std::floor(2 * M_PI * 11.8);
  EXPECT_NEAR(m.Common().s7, std::floor((full + 1) / 2), 1);
  EXPECT_TRUE(m.Buffer().empty());  // a stopped pass is not kept for the fits
  const Vec3 stop = m.Position();
  EXPECT_NEAR(std::atan2(stop.y() - 20, stop.x() - 10), M_PI, 0.1);
  // The repeated pass runs through.
  ASSERT_EQ(m.Execute("CQ S,0,0,1,1,0,0,10,20,0,11.8,0,360").status, kOk);
  EXPECT_EQ(m.Common().scanDeflectStatus, 1);
  ASSERT_EQ(m.Execute("RN 0").status, kOk);
  EXPECT_EQ(m.Common().s7, full + 1);
  EXPECT_EQ(m.Buffer().size(), full + 1);
}

// Line after line on the built-in plane: once a line's pass has been read,
// "WM" to the next line's start only moves; the next "AM" is the next pass
// and takes the next deflection status.
TEST(ControllerFaults, AMoveToTheNextLineAfterAReadPassScansNothing) {
  SimConfig scene = QuietScene();
  scene.deflectStatuses = {1, 2};
  Controller m(scene);
  for (const char* text : {"WM X142,Y62,Z0.7", "AS S,I1,USER", "AM X178,Y62,Z0.7", "RN 0"}) {
    ASSERT_EQ(m.Execute(text).status, kOk) << text;
  }
  EXPECT_EQ(m.Common().s7, 37);
  ASSERT_EQ(m.Execute("WM X178,Y72,Z0.7").status, kOk);
  EXPECT_TRUE(m.PassPoints().empty());
  EXPECT_EQ(m.Position(), Vec3(178, 72, 0.7));
  ASSERT_EQ(m.Execute("AM X142,Y72,Z0.7").status, kOk);
  EXPECT_EQ(m.Common().scanDeflectStatus, 2);
  // A new set-up: a "WM" right after it is the pass itself, from where the
  // stopped pass left the probe.
  const Vec3 stop = m.Position();
  ASSERT_EQ(m.Execute("AS S,I1,USER").status, kOk);
  ASSERT_EQ(m.Execute("WM X142,Y82,Z0.7").status, kOk);
  EXPECT_EQ(m.PassPoints().size(), static_cast<size_t>(std::floor((Vec3(142, 82, 0.7) - stop).norm())) + 1);
}

TEST(ControllerFaults, APassWithoutSurfaceFailsLikeAMachine) {
  Controller m(QuietScene());
  struct Case {
    QStringList texts;
    int status;
    size_t points;
  };
  const Case cases[] = {
      // Nothing at all where the circle runs.
      {{"AS S,I1,USER", "CQ S,0,0,1,1,0,0,500,500,0,10,0,360"}, kSurfaceNotFound, 0},
      // Off the edge of the face at x = 180.
      {{"WM X170,Y80,Z0.7", "AS S,I1,USER", "AM X190,Y80,Z0.7"}, kSurfaceLost, 11},
      // A boss far smaller than the circle asked for: the stylus would be crushed.
      {{"AS S,I1,USER", "CQ S,0,0,1,1,0,0,60,20,0,8,0,360"}, kOvertravel, 0},
      // A track that finds nothing along its probing direction.
      {{"VM 300,300,0,1,0,0", "AK -1,0,0", "AS S,I1,USER", "TM +Y,XY"}, kSurfaceNotFound, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(m.Execute("BF").status, kOk);  // end of the previous scan
    int status = kOk;
    for (const QString& t : c.texts) status = m.Execute(t).status;
    EXPECT_EQ(status, c.status) << c.texts.join(" ; ").toStdString();
    EXPECT_EQ(m.Common().scanDeflectStatus, 2);
    ASSERT_EQ(m.Execute("RN 0").status, kOk);
    EXPECT_EQ(m.Common().s9.size(), c.points);
    for (const Vec3& p : m.Common().s9) EXPECT_LE(p.x(), 180 + 1e-9);
  }
  // The track gave up after probing AL + CL + 1 mm from where it started.
  EXPECT_NEAR(m.Position().x(), 301 - 8, 1e-9);
}

TEST(ControllerFaults, ATrackThatGoesWrongKeepsItsPointsUpToThere) {
  Controller m(QuietScene());
  struct Case {
    const char* tm;
    double atLeast;
  };
  const Case cases[] = {
      // Round the bore towards an end point that is not on it: one turn, then it gives up.
      {"TM +Y,XY,X50,Y50,Z0", 2 * M_PI * 11.8 - 2},
      // Down the wall of the cylinder bore, in the plane across X: off its lower end.
      {"TM -Z,1,0,0", 15},
  };
  for (const Case& c : cases) {
    const bool cylinder = QString(c.tm).contains("1,0,0");
    const char* approach = cylinder ? "VM 10,95,-20,0,-1,0" : "VM 22.5,20,0,-1,0,0";
    const char* probing = cylinder ? "AK 0,1,0" : "AK 1,0,0";
    for (const char* t : {"BF", approach, probing, "AS S,I1,USER"}) {
      ASSERT_EQ(m.Execute(t).status, kOk) << t;
    }
    EXPECT_EQ(m.Execute(c.tm).status, kSurfaceLost) << c.tm;
    EXPECT_EQ(m.Common().scanDeflectStatus, 2);
    ASSERT_EQ(m.Execute("RN 0").status, kOk);
    EXPECT_GE(m.Common().s7, c.atLeast) << c.tm;
    EXPECT_TRUE(m.Buffer().empty());
  }
}

TEST(ControllerFaults, OfflineMachineDoesNotMoveOrScan) {
  SimConfig scene = QuietScene();
  scene.online = false;
  Controller m(scene);
  const Vec3 start = m.Position();
  for (const char* t : {"VM 1,2,3,0,0,1", "WM X1,Y2,Z3", "AS S,I1,USER", "CQ XY,10,20,11.8,0,360", "RN 0"}) {
    ASSERT_EQ(m.Execute(t).status, kOk) << t;
  }
  EXPECT_EQ(m.Common().s7, 0);
  EXPECT_EQ(m.Position(), start);
  ASSERT_EQ(m.Execute("BM 1,2,3").status, kOk);
  EXPECT_EQ(m.Buffer().size(), 1u);
}

TEST(ControllerFaults, HangRuleMarksTheCommand) {
  SimConfig scene = QuietScene();
  scene.hangs = {{0, "TM ", 0, 1}};
  Controller m(scene);
  EXPECT_TRUE(m.Execute("TM +X,XY").hang);
  EXPECT_FALSE(m.Execute("AL").hang);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// Texts of every shape, sensible or not: the controller answers each with a
// status and never crashes, hangs or leaves a position off the machine.
TEST(ControllerRobustness, ArbitraryTextsNeverCrash) {
  Controller m{DefaultScene()};
  std::mt19937 rng(11);
  const QStringList mnemonics = {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "KT", "TT", "TU", "TV", "VM",
                                 "WM", "AM", "CW", "IM", "MN", "DW", "BR", "BF", "CU", "AD", "AK", "AS", "CQ",
                                 "TM", "RN", "CB", "BM", "RB", "UM", "PO", "BC", "BI", "BK", "BS", "B2", "QQ"};
  const QStringList words = {"S",   "P",   "XY",   "YZ", "ZX",    "INTERNAL", "USER",   "D",
                             "+X",  "-Y",  "Z",    "0",  "",      "1e308",    "-1e308", "1e-300",
                             "nan", "inf", "12.5", "-3", "0.001", "360",      "-720"};
  const QStringList prefixes = {"X", "Y", "Z", "XI", "YI", "ZI", "I", "C", "V"};
  std::uniform_int_distribution<int> pick(0, 1000000);
  std::uniform_real_distribution<double> number(-50, 250);
  for (int n = 0; n < 4000; ++n) {
    QString text = mnemonics[pick(rng) % mnemonics.size()];
    const int args = pick(rng) % 15;
    for (int k = 0; k < args; ++k) {
      text += k == 0 ? " " : ",";
      switch (pick(rng) % 3) {
        case 0:
          text += words[pick(rng) % words.size()];
          break;
        case 1:
          text += prefixes[pick(rng) % prefixes.size()] + QString::number(number(rng));
          break;
        default:
          text += QString::number(number(rng));
          break;
      }
    }
    const CommandOutcome out = m.Execute(text);
    ASSERT_EQ(m.Common().s0, out.status) << text.toStdString();
    if (out.status != kOk) {
      ASSERT_FALSE(out.message.isEmpty()) << text.toStdString();
    }
    ASSERT_TRUE(m.Position().allFinite()) << text.toStdString();
  }
}

}  // namespace
}  // namespace sim
