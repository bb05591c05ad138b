// Scans that end as failed, against the virtual measuring machine: a fit the
// host refuses posts no point, an instruction a scan refuses says why, a
// count whose points would not fit the controller's table is refused before
// anything moves, and a path whose passes keep failing stops.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "agent/AgentFactory.h"
#include "agent/CommandObject.h"
#include "scan/ScanWindow.h"
#include "scan/MachineRun.h"
#include "sim/SimHost.h"

namespace {

// The scene's bore, cone and ball as the on-machine tests of each scan
// measure them.
using scantest::kBall;
using scantest::kBore;
using scantest::kCone;
const QString kPlane = "PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0";

class FailedScans : public scantest::MachineRun {
 protected:
  // Runs one scan to its end; the scan's reason is kept as it is given.
  void Run(const char* className, const QString& instruction,
           const std::function<void(sim::SimConfig&)>& change = {}) {
    sim::SimConfig config = sim::DefaultScene();
    if (change) change(config);
    Start(config, QString::fromLatin1(className), instruction);
    if (HasFatalFailure()) return;
    scan::ScanWindow* window = Window();
    ASSERT_NE(window, nullptr);
    reasons_.clear();
    QObject::connect(window, &scan::ScanWindow::refused, [this](const QString& r) { reasons_ << r; });
    QPointer<scan::ScanWindow> alive(window);
    WaitForEnd();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(host_->LastAgentAborted());
    if (alive) {
      EXPECT_EQ(alive->Refusal(), Reason());
    }
  }

  // The reason the scan gave, empty when it gave none; never two.
  QString Reason() const {
    EXPECT_LE(reasons_.size(), 1) << reasons_.join(" | ").toStdString();
    return reasons_.value(0);
  }

  QStringList reasons_;
};

// --- A fit the host refuses ---------------------------------------------------

struct FitCase {
  const char* name;
  const char* className;
  QString instruction;
  QString fit;     // the fit command's start
  QString reason;  // what the scan's reason says
};

class RefusedFit : public FailedScans, public ::testing::WithParamInterface<FitCase> {};

// The texts up to the fit are those of a scan whose fit comes through; after
// the refused fit only the settings go back: no buffer cleared, no fit
// posted, no "BM " point, no filtered-data file.
TEST_P(RefusedFit, PostsNoPointAndEndsAsFailedWithTheSettingsBack) {
  const FitCase& c = GetParam();
  Run(c.className, c.instruction);
  const QStringList good = Texts();
  EXPECT_TRUE(Reason().isEmpty()) << Reason().toStdString();
  ASSERT_GT(Count("BM "), 0) << "a filtered scan posts its points";
  const qsizetype fitAt = [&] {
    for (qsizetype i = 0; i < good.size(); ++i)
      if (good[i].startsWith(c.fit)) return i;
    return qsizetype(-1);
  }();
  ASSERT_GE(fitAt, 0);
  const QStringList restore = good.mid(good.lastIndexOf("BF"));
  std::filesystem::remove(install_.File("tmpFltrData.csv"));

  TearDown();
  Run(c.className, c.instruction, [&](sim::SimConfig& config) {
    config.failures = {sim::CommandRule{0, c.fit, 1, sim::kFitFailed}};
  });
  const QStringList failed = Texts();
  EXPECT_EQ(failed.mid(0, fitAt + 1), good.mid(0, fitAt + 1));
  EXPECT_EQ(failed.mid(fitAt + 1), restore);
  EXPECT_EQ(Count("BM "), 0);
  EXPECT_FALSE(std::filesystem::exists(install_.File("tmpFltrData.csv")));
  EXPECT_TRUE(Reason().contains(c.reason)) << Reason().toStdString();
  EXPECT_TRUE(Reason().contains("no filtered point was posted")) << Reason().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    LevelAndSphereFits, RefusedFit,
    ::testing::Values(FitCase{"cylinder", "ScanCylinder", kBore + ",UND,15", "BI ",
                              "the controller refused the axis fit 'BI 0,0,1' (status 1202)"},
                      FitCase{"cone", "ScanCone", kCone + ",UND,15", "BK ",
                              "the controller refused the axis fit 'BK 0,0,1' (status 1202)"},
                      FitCase{"sphere", "ScanSphere", kBall + ",UND,15", "BS",
                              "the controller refused the sphere fit 'BS' (status 1202)"}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A level's circle fit refused half way: the levels before stay posted, the
// rest is not filtered about a stale centre, and the scan says so.
TEST_F(FailedScans, ALevelCircleFitRefusedStopsTheFilterThere) {
  Run("ScanCylinder", kBore + ",UND,15", [](sim::SimConfig& config) {
    config.failures = {sim::CommandRule{0, "BC INTERNAL,V", 0, sim::kFitFailed}};
  });
  EXPECT_EQ(Count("BM ") - Count("BM INTERNAL,"), 0);
  EXPECT_TRUE(Reason().startsWith("the controller refused the circle fit 'BC INTERNAL,V")) << Reason().toStdString();
  EXPECT_TRUE(Reason().contains("of level 1 (status 1202): the filter stopped there")) << Reason().toStdString();
  EXPECT_EQ(Texts().last(), "K1 0.05");
}

// --- Instructions a scan refuses --------------------------------------------

struct MachineRefusalCase {
  const char* name;
  const char* className;
  QString instruction;
  QString reason;
  bool sendsCommands;  // refused after the settings queries
};

class RefusedInstruction : public FailedScans, public ::testing::WithParamInterface<MachineRefusalCase> {};

TEST_P(RefusedInstruction, SaysWhichFieldBreaksWhichRule) {
  const MachineRefusalCase& c = GetParam();
  Run(c.className, c.instruction);
  EXPECT_EQ(Reason(), c.reason);
  EXPECT_EQ(!Texts().isEmpty(), c.sendsCommands) << Texts().join(" | ").toStdString();
  if (c.sendsCommands) {
    EXPECT_EQ(Texts().first(), "AL");
  }
  EXPECT_EQ(Count("BM "), 0);
}

const QString kTooMany = " more than the 5000000 the controller's point table holds";

INSTANTIATE_TEST_SUITE_P(
    EveryScan, RefusedInstruction,
    ::testing::Values(
        MachineRefusalCase{"cylinder_pacing", "ScanCylinder", "INT,PQ,2,4,10,80,-35,0,0,1,30,30,0",
                    "the pacing 'PQ' is not PA or PS", true},
        MachineRefusalCase{"cylinder_side", "ScanCylinder", "MID,PA,2,4,10,80,-35,0,0,1,30,30,0",
                    "the side 'MID' is not INT or EXT", false},
        MachineRefusalCase{"cylinder_fields", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30",
                    "the instruction has 12 fields; a cylinder takes 13, 15, 16 or 18", false},
        MachineRefusalCase{"cylinder_axis", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,2,30,30,0",
                    "the axis '0','0','2' is not a unit vector", false},
        MachineRefusalCase{"cylinder_levels", "ScanCylinder", "INT,PA,0.001,30000,10,80,-35,0,0,1,30,30,0",
                    "the 30000 levels at the pacing value '0.001' would give about 1.08e+10 points," + kTooMany,
                    false},
        MachineRefusalCase{"cone_length", "ScanCone", "EXT,PA,2,3,110,20,-18,0,0,1,29,21,0,0",
                    "the length '0' between the two sections is 0", true},
        MachineRefusalCase{"sphere_rows", "ScanSphere", "EXT,0.5,0,110,80,0,0,0,1,25,0",
                    "the number of rows '0' is below 1", true},
        MachineRefusalCase{"sphere_height", "ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,25,20",
                    "the start height '20' is not inside the radius of the sphere", true},
        MachineRefusalCase{"sphere_huge", "ScanSphere", "EXT,0.5,1e9,110,80,0,0,0,1,25,0",
                    "the 1000000000 rows at the spacing '0.5' would give about 7.85e+10 points," + kTooMany, false},
        MachineRefusalCase{"circplane_rings", "ScanCircPlane", "PA,2,1,260,140,5,0,0,1,30,20",
                    "one ring cannot run from the diameter '20' to the diameter '30': the number of rings '1' must "
                    "be at least 2 when they differ",
                    true},
        MachineRefusalCase{"plane_huge", "ScanPlane", "PS,0.5,1e9,142,62,50,0,0,1,178,62,50,142,98,50",
                    "the 1000000000 lines at the spacing '0.5' would give about 7.3e+10 points," + kTooMany, false},
        MachineRefusalCase{"plane_pacing", "ScanPlane", "PA,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0",
                    "the pacing 'PA' is not PS", false},
        MachineRefusalCase{"line_pacing", "ScanLine", "PQ,0.5,85,130,0,135,130,0,-Y", "the pacing 'PQ' is not PX, PY, PZ or PS",
                    false},
        MachineRefusalCase{"circle_side", "ScanCircle", "MID,PA,2,10,20,0,25,0,0", "the side 'MID' is not INT or EXT", false},
        MachineRefusalCase{"ellipse_step", "ScanEllipse", "INT,PA,0.00001,10,20,0,20,10,0",
                    "the angle step '0.00001' would give about 3.6e+07 points," + kTooMany, false}),
    [](const ::testing::TestParamInfo<MachineRefusalCase>& info) { return std::string(info.param.name); });

// A scan that measures gives no reason.
TEST_F(FailedScans, AScanThatMeasuresGivesNoReason) {
  Run("ScanCylinder", kBore);
  EXPECT_TRUE(Reason().isEmpty()) << Reason().toStdString();
  EXPECT_GT(Count("RN 0"), 0);
}

// --- Passes that keep failing --------------------------------------------------

struct StopCase {
  const char* name;
  const char* className;
  QString instruction;
  QString failing;  // every pass command starting so fails
  QString perStretch;  // sent once per level, row or line
  QString reason;
  QString restoredLast;  // the restore's last text
};

class PassesKeepFailing : public FailedScans, public ::testing::WithParamInterface<StopCase> {};

// Three levels, rows or lines in a row without a point end the scan as
// failed, with the settings back, instead of running the whole path.
TEST_P(PassesKeepFailing, TheScanStopsAfterThreeEmptyStretches) {
  const StopCase& c = GetParam();
  Run(c.className, c.instruction, [&](sim::SimConfig& config) {
    config.failures = {sim::CommandRule{0, c.failing, 0, sim::kSurfaceLost}};
  });
  EXPECT_EQ(Count(c.perStretch), scan::kMaxFailedStretches);
  EXPECT_EQ(Reason(), c.reason);
  EXPECT_EQ(Texts().last(), c.restoredLast);
}

INSTANTIATE_TEST_SUITE_P(
    LevelsRowsLines, PassesKeepFailing,
    ::testing::Values(
        StopCase{"plane", "ScanPlane", "PS,0.5,20,142,62,0,0,0,1,178,62,0,142,98,0", "AM ", "WM ",
                 "every pass of lines 1 to 3 failed (the last with status 1102): the scan stops, as its passes "
                 "keep failing",
                 "KD 0.3"},
        StopCase{"cylinder", "ScanCylinder", "INT,PA,2,6,10,80,-35,0,0,1,30,30,0", "CQ ", "AS S,I",
                 "every pass of levels 1 to 3 failed (the last with status 1102): the scan stops, as its passes "
                 "keep failing",
                 "K1 0.05"},
        StopCase{"sphere", "ScanSphere", "EXT,0.5,6,110,80,0,0,0,1,25,0", "CQ ", "AS S,I",
                 "every pass of rows 1 to 3 failed (the last with status 1102): the scan stops, as its passes "
                 "keep failing",
                 "K1 0.05"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
