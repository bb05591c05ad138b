// The framework every scan window shares: saving and restoring the
// controller settings by the window's row, the deflection trap, the scan-data
// file a row opens, and the shared deflection rule.
#include "scan/ScanWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <new>

#include "geometry/ScanMath.h"
#include "scan/CircleScanFixture.h"

namespace {

using scantest::CircleScanFixture;

// A scan that only brackets itself: saves, optionally turns the filter off,
// and restores.
class BracketWindow : public scan::ScanWindow {
 public:
  BracketWindow(const scan::SettingsRow& row, bool turnFilterOff)
      : scan::ScanWindow(*scan::FindScanWindowStyle("FormScanCircle3D"), &row), turnFilterOff_(turnFilterOff) {}

  static inline bool scanFileOpenAfterSave = false;

 protected:
  void RunScan() override {
    SaveControllerSettings();
    scanFileOpenAfterSave = iScanFile.IsOpen();
    if (turnFilterOff_) SendFSZero();
    RestoreAndEnd();
  }

 private:
  bool turnFilterOff_;
};

struct RowCase {
  const char* name;
  const scan::SettingsRow* row;
  QStringList saved;
  bool opensFile;
  bool traps;
  QStringList restored;  // after "BF", with FS changed
};

class SettingsRows : public CircleScanFixture, public ::testing::WithParamInterface<RowCase> {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    Query("SD").s7 = 12;
  }
  void Use(const scan::SettingsRow& row, bool turnFilterOff) {
    agent::RegisterWindowClass(QStringLiteral("FormScanCircle"),
                               [&row, turnFilterOff] { return new BracketWindow(row, turnFilterOff); });
  }
};

TEST_P(SettingsRows, SaveAndRestoreFollowTheWindowsRow) {
  const RowCase& c = GetParam();
  Use(*c.row, true);
  Run("any");
  QStringList expected = c.saved;
  expected << "TT 0.01,0.01,0.01"
           << "FS 0"
           << "BF";
  expected += c.restored;
  EXPECT_EQ(host_.Posted(), expected);
  EXPECT_EQ(BracketWindow::scanFileOpenAfterSave, c.opensFile);
  EXPECT_EQ(std::filesystem::exists(install_.File("tmpScanData.csv")), c.opensFile);
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  const std::vector<bool> traps = c.traps ? std::vector<bool>{true, false} : std::vector<bool>{};
  EXPECT_EQ(Common().trapWrites_, traps);
}

const QStringList kAll{"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV"};

INSTANTIATE_TEST_SUITE_P(
    AllRows, SettingsRows,
    ::testing::Values(
        RowCase{"circle", &scan::kCircleSettings,
                {"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV"}, false, false,
                {"TU 1,2,3", "TV 4,5,6", "FS 1", "KD 0.1", "K1 0.02"}},
        RowCase{"circle3d", &scan::kCircle3DSettings, kAll, false, true,
                {"TU 1,2,3", "TV 4,5,6", "FS 1", "KD 0.1", "K1 0.02"}},
        RowCase{"surface", &scan::kSurfaceSettings, kAll, true, true,
                {"TU 1,2,3", "TV 4,5,6", "FS 1", "KD 0.1", "K1 0.02"}},
        RowCase{"circplane", &scan::kCircPlaneSettings, {"AL", "CL", "PR", "FS", "KD", "SD", "KS", "TU", "TV"}, true,
                true, {"TU 1,2,3", "TV 4,5,6", "FS 1"}},
        RowCase{"plane", &scan::kPlaneSettings, {"AL", "CL", "PR", "FS", "KD", "KS", "TU", "TV"}, true, true,
                {"TU 1,2,3", "TV 4,5,6", "FS 1", "KD 0.1"}},
        RowCase{"line", &scan::kLineSettings, {"AL", "PR", "FS", "KD", "TU", "TV"}, false, true,
                {"FS 1", "TU 1,2,3", "TV 4,5,6"}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

class Bracket : public SettingsRows {};

TEST_F(Bracket, NoDeflectionMeansNoToleranceAndNoTrackSettingsBack) {
  Query("KD").s7 = 0;
  Use(scan::kCircleSettings, false);
  Run("any");
  EXPECT_EQ(host_.Posted(), (QStringList{"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV", "BF", "KD 0", "K1 0.02"}));
}

TEST_F(Bracket, AToleranceTheControllerRefusedSendsNoTrackSettingsBack) {
  test::Answer& refused = host_.On("TT 0.01,0.01,0.01");
  refused.s0 = 7;
  refused.lastErrorStatus = 7;
  Use(scan::kCircleSettings, false);
  Run("any");
  EXPECT_EQ(host_.Posted().mid(9), (QStringList{"TT 0.01,0.01,0.01", "BF", "KD 0.1", "K1 0.02"}));
}

TEST_F(Bracket, AQueryTheControllerRefusesEndsTheScanWithWhatWasReadPutBack) {
  // The refused KD query leaves s7 as the FS query left it: sending that back
  // as the deflection would set the controller wrong, and the scan would
  // measure with it. The scan ends instead; only what was read goes back.
  Query("KD").s0 = 7;
  Use(scan::kCircleSettings, true);
  Run("any");
  EXPECT_EQ(host_.Posted(), (QStringList{"AL", "CL", "PR", "FS", "KD", "BF"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// A scan that runs out of memory half way.
class OutOfMemoryWindow : public scan::ScanWindow {
 public:
  OutOfMemoryWindow() : scan::ScanWindow(*scan::FindScanWindowStyle("FormScanCircle"), &scan::kCircleSettings) {
    connect(this, &scan::ScanWindow::refused, [](const QString& reason) { reasons << reason; });
  }
  static inline QStringList reasons;

 protected:
  void RunScan() override {
    SaveControllerSettings();
    throw std::bad_alloc();
  }
};

// An out-of-memory is no success: the scan ends as failed with the settings
// back and the host told, and its reason says what happened.
TEST_F(Bracket, AnOutOfMemoryEndsTheScanAsFailedAndSaysSo) {
  OutOfMemoryWindow::reasons.clear();
  agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new OutOfMemoryWindow; });
  Run("any");
  EXPECT_EQ(host_.Posted(), (QStringList{"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV", "TT 0.01,0.01,0.01",
                                         "BF", "TU 1,2,3", "TV 4,5,6", "KD 0.1", "K1 0.02"}));
  ASSERT_EQ(OutOfMemoryWindow::reasons.size(), 1);
  EXPECT_TRUE(OutOfMemoryWindow::reasons[0].startsWith("out of memory")) << OutOfMemoryWindow::reasons[0].toStdString();
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

TEST_F(Bracket, TrackSettingsGoBackOnlyWhenAllThreeValuesArePositive) {
  Query("TU").s8 = 0;
  Use(scan::kCircleSettings, false);
  Run("any");
  EXPECT_EQ(host_.Posted().mid(10), (QStringList{"BF", "TV 4,5,6", "KD 0.1", "K1 0.02"}));
}

// The deflection a scan asks for grows with the speed squared over the
// radius, within 0.01 and 0.4 mm; the K1 value is the dynamic part within
// 0.01 and the window's upper limit.
class DeflectionWindow : public scan::ScanWindow {
 public:
  DeflectionWindow() : scan::ScanWindow(*scan::FindScanWindowStyle("FormScanCircle"), nullptr) {}
  double Deflection(double kd, double speed, double radius, double k1Max, double& k1) {
    dSavedKD = kd;
    const double d = ScanDeflection(speed, radius, k1Max);
    k1 = dScanK1;
    return d;
  }
  void Attach(agent::CommandObject* owner) { Start(owner, "x"); }

 protected:
  void RunScan() override {}
};

TEST_F(Bracket, ScanDeflectionRule) {
  Start("INT,PA,2,10,20,0,25,0,0");
  DeflectionWindow window;
  window.Attach(obj_.get());
  struct Case {
    double kd, speed, radius, k1Max;
    bool inches;
    double deflection, k1;
  };
  const Case cases[] = {
      {0.1, 10, 10, 0.1, false, 0.10106122, 0.01},
      {0.1, 50, 10, 0.1, false, 0.1265305, 0.0265305},
      {0.3, 5, 10, 0.1, false, 0.3 + 0.000265305, 0.01},
      {0.39, 100, 10, 0.1, false, 0.4, 0.1},
      {0, 1, 1000, 0.1, false, 0.01, 0.01},
      {0.1, 10, 0, 0.1, false, 0.1, 0.01},
      {0.1, 100, 10, 0.01, false, 0.206122, 0.01},  // the circle-in-3D scan's K1 stays at 0.01
      {0.001, 1, 10, 0.1, true, 0.001 + 1.06122e-5, 0.01 / 25.4},
      {0.02, 50, 1, 0.1, true, 0.4 / 25.4, 0.1 / 25.4},
  };
  for (const Case& c : cases) {
    Common().inches_ = c.inches;
    double k1 = 0;
    EXPECT_NEAR(window.Deflection(c.kd, c.speed, c.radius, c.k1Max, k1), c.deflection, 1e-12) << c.kd << " " << c.speed;
    EXPECT_NEAR(k1, c.k1, 1e-12) << c.kd << " " << c.speed;
  }
  Common().inches_ = false;
  RunUntilTerminated();
}

// A scan made of the framework's shared steps: the side of the material
// (the whole instruction, "INT" or "EXT", as a kind's unit reads it), the
// save, one checked command, one move, and a command that may only follow
// when both went through.
class StepsWindow : public scan::ScanWindow {
 public:
  StepsWindow() : scan::ScanWindow(*scan::FindScanWindowStyle("FormScanCircle3D"), &scan::kCircle3DSettings) {
    connect(this, &scan::ScanWindow::refused, [](const QString& reason) { reasons << reason; });
  }
  static inline QStringList reasons;
  static inline double sense = 0;
  static inline ScanMath::Vector movePoint{1, 2, 3};

 protected:
  void RunScan() override {
    dSense = Instruction() == "INT" ? -1 : 1;
    sense = dSense;
    SaveControllerSettings();
    iScanFile.Open(scan::PointFilePath(scan::kScanDataFile), scan::PointFile::Mode::kReplace);
    iScanFile.WritePoint({1, 2, 3});
    if (!SendChecked("WM X1,Y2,Z3", "the test move")) return;
    SendMove(movePoint, ScanMath::Vector{0, 0, dSense}, "0.0");
    SendCommand("AFTER");
    RestoreAndEnd();
  }
};

class SharedSteps : public CircleScanFixture {
 protected:
  void SetUp() override {
    CircleScanFixture::SetUp();
    StepsWindow::reasons.clear();
    StepsWindow::sense = 0;
    StepsWindow::movePoint = {1, 2, 3};
    agent::RegisterWindowClass(QStringLiteral("FormScanCircle"), [] { return new StepsWindow; });
  }
  static QStringList Saved() {
    return {"AL", "CL", "PR", "FS", "KD", "K1", "SD", "KS", "TU", "TV", "TT 0.01,0.01,0.01"};
  }
  static QStringList Restored() { return {"BF", "TU 1,2,3", "TV 4,5,6", "KD 0.1", "K1 0.02"}; }
};

TEST_F(SharedSteps, TheSideOfTheMaterialGivesTheSenseOfTheNormals) {
  const std::pair<const char*, double> cases[] = {{"INT", -1}, {"EXT", 1}};
  for (const auto& [side, sense] : cases) {
    host_.ClearRecord();
    Run(side);
    EXPECT_EQ(StepsWindow::sense, sense) << side;
    const QString move =
        sense == 1 ? "VM 1.0,2.0,3.0,0.000000,0.000000,1.000000" : "VM 1.0,2.0,3.0,0.000000,0.000000,-1.000000";
    EXPECT_EQ(host_.Posted().value(12), move) << side;
  }
}

TEST_F(SharedSteps, ACheckedCommandTheControllerAcceptsLetsTheScanGoOn) {
  Run("EXT");
  const QStringList body{"WM X1,Y2,Z3", "VM 1.0,2.0,3.0,0.000000,0.000000,1.000000", "AFTER"};
  EXPECT_EQ(host_.Posted(), Saved() + body + Restored());
  EXPECT_TRUE(StepsWindow::reasons.isEmpty());
}

// The refused command ends the scan: nothing after it, the settings back,
// the scan-data file closed with its point, the host told, and why.
TEST_F(SharedSteps, ACheckedCommandTheControllerRefusesEndsTheScan) {
  host_.On("WM X1,Y2,Z3").s0 = 1101;
  Run("EXT");
  EXPECT_EQ(host_.Posted(), Saved() + QStringList{"WM X1,Y2,Z3"} + Restored());
  EXPECT_EQ(StepsWindow::reasons, QStringList{"the controller refused the test move (status 1101)"});
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_EQ(scantest::ReadText(install_.File("tmpScanData.csv")), scan::PointLine({1, 2, 3}));
}

// A checked command goes without the host's error report, as the scan
// reads s0 itself; the other commands keep theirs.
TEST_F(SharedSteps, ACheckedCommandIsSentWithoutAnErrorReport) {
  Run("EXT");
  const QStringList posted = host_.Posted();
  ASSERT_EQ(host_.PostedErrorFlags().size(), static_cast<std::size_t>(posted.size()));
  for (qsizetype i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(host_.PostedErrorFlags()[static_cast<std::size_t>(i)], posted[i] != "WM X1,Y2,Z3")
        << posted[i].toStdString();
  }
}

TEST_F(SharedSteps, AMoveThatCannotBeWrittenIsNeverSent) {
  for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    host_.ClearRecord();
    StepsWindow::reasons.clear();
    StepsWindow::movePoint = {1, bad, 3};
    Run("EXT");
    EXPECT_EQ(host_.Posted(), Saved() + QStringList{"WM X1,Y2,Z3"} + Restored()) << bad;
    EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
    ASSERT_EQ(StepsWindow::reasons.size(), 1);
    EXPECT_TRUE(StepsWindow::reasons[0].endsWith("(run-time error 6)")) << StepsWindow::reasons[0].toStdString();
  }
}

// Above 0.254 mm between points (0.01 in) the controller's own filter goes
// off; the limit itself keeps it on.
class FilterOffWindow : public scan::ScanWindow {
 public:
  FilterOffWindow() : scan::ScanWindow(*scan::FindScanWindowStyle("FormScanCircle"), nullptr) {}
  double Limit() { return FilterOffSpacing(); }
  void Attach(agent::CommandObject* owner) { Start(owner, "x"); }

 protected:
  void RunScan() override {}
};

TEST_F(Bracket, TheFilterGoesOffBeyondOneSpacingInEitherUnit) {
  Start("INT,PA,2,10,20,0,25,0,0");
  FilterOffWindow window;
  window.Attach(obj_.get());
  Common().inches_ = false;
  EXPECT_EQ(window.Limit(), 0.254);
  Common().inches_ = true;
  EXPECT_EQ(window.Limit(), 0.01);
  EXPECT_EQ(window.Limit(), scan::kFilterOffSpacingMm / 25.4);
  Common().inches_ = false;
  RunUntilTerminated();
}

TEST(ScanWindowRules, MaxFilterCutoffSteps) {
  const std::pair<double, double> cases[] = {{5000, 500}, {2500, 500}, {2499, 150}, {750, 150}, {749, 50},
                                             {250, 50},   {249, 15},   {75, 15},     {74.9, 0},  {3, 0}};
  for (const auto& [points, cutoff] : cases) EXPECT_EQ(scan::MaxFilterCutoff(points), cutoff) << points;
}

TEST(ScanWindowRules, EveryScanWindowHasItsLook) {
  const char* classes[] = {"FormScanCircle", "FormScanCircle3D", "FormScanCircPlane", "FormScanCone",
                           "FormScanCylinder", "FormScanEllipse", "FormScanLine", "FormScanPlane",
                           "FormScanSegment", "FormScanSphere", "FormScanUnknown"};
  for (const char* name : classes) {
    const scan::ScanWindowStyle* style = scan::FindScanWindowStyle(name);
    ASSERT_NE(style, nullptr) << name;
    EXPECT_TRUE(QString(style->caption).endsWith(" Tracera")) << name;
  }
  EXPECT_EQ(scan::FindScanWindowStyle("FormScanCylinder")->widthTwips, 3105);
  EXPECT_TRUE(scan::FindScanWindowStyle("FormScanCylinder")->refocusOnLostFocus);
  EXPECT_EQ(scan::FindScanWindowStyle("FormScanUnknown")->placement, scan::WindowPlacement::kCentredOnTop);
  EXPECT_EQ(scan::FindScanWindowStyle("FormScanOval"), nullptr);
}

}  // namespace
