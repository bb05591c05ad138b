// A move whose numbers cannot be written is never sent: whichever scan
// builds it, nothing of the "VM " text reaches the controller, the settings
// go back and the scan ends as failed, saying why.
#include <gtest/gtest.h>
#include <QStringList>

#include <limits>
#include <string>

#include "scan/FlatScanFixture.h"

namespace {

using scantest::FlatScanFixture;

struct UnwritableCase {
  const char* name;
  const char* cls;
  const char* instruction;
};

class UnwritableMove : public FlatScanFixture, public ::testing::WithParamInterface<UnwritableCase> {
 protected:
  void SetUp() override {
    FlatScanFixture::SetUp();
    SetMode(1);
    // Every scan here leaves by its approach height first: an approach
    // height that is no finite number puts the first move nowhere.
    Query("AL").s7 = std::numeric_limits<double>::infinity();
    // The window exists once the save has begun: keep what it refuses.
    Query("CL").whileWaiting = [this] {
      if (auto* window = dynamic_cast<scan::ScanWindow*>(obj_->Window())) {
        QObject::connect(window, &scan::ScanWindow::refused, [this](const QString& r) { reasons_ << r; });
      }
    };
  }

  QStringList reasons_;
};

TEST_P(UnwritableMove, IsNeverSentAndTheScanEndsAsFailed) {
  const UnwritableCase& c = GetParam();
  RunClass(c.cls, QString::fromLatin1(c.instruction));
  const QStringList posted = host_.Posted();
  for (const QString& text : posted) {
    EXPECT_FALSE(text.startsWith("VM ") || text.contains(" | VM ")) << text.toStdString();
    EXPECT_FALSE(text.contains("inf") || text.contains("nan")) << text.toStdString();
  }
  // The settings went back: the restore begins with "BF" and ends the record.
  ASSERT_GE(posted.indexOf("BF"), 0);
  EXPECT_TRUE(posted.last() == "K1 0.02" || posted.last() == "KD 0.1" || posted.last() == "FS 1" ||
              posted.last() == "TV 4,5,6")
      << posted.last().toStdString();
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  ASSERT_EQ(reasons_.size(), 1);
  EXPECT_TRUE(reasons_[0].contains("not a finite number")) << reasons_[0].toStdString();
  EXPECT_TRUE(reasons_[0].contains("run-time error 6")) << reasons_[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Scans, UnwritableMove,
    ::testing::Values(UnwritableCase{"CircleIn3D", "ScanCircle3D", "EXT,PA,3.6,0,0,0,0,0,1,20,0"},
                      UnwritableCase{"CircularPlane", "ScanCircPlane", "PS,0.5,1,10,20,0,0,0,1,20,20"},
                      UnwritableCase{"Plane", "ScanPlane", "PS,1,3,0,0,0,0,0,1,10,0,0,0,4,0"},
                      UnwritableCase{"Sphere", "ScanSphere", "EXT,0.2,1,10,20,30,0,0,1,20,0"},
                      UnwritableCase{"Cylinder", "ScanCylinder", "EXT,PA,10,2,0,0,0,0,0,1,20,10,0"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

// A position the controller reports that is no number: the lift off the
// circular plane's face built from it is not sent; the scan stops there.
TEST_F(FlatScanFixture, ACircularPlaneLiftFromAPositionThatIsNoNumberIsNotSent) {
  SetMode(1);
  host_.On("IM").s = {{{2, 0}, std::numeric_limits<double>::quiet_NaN()}, {{3, 0}, 20}, {{4, 0}, 0.9}};
  RunClass("ScanCircPlane", "PS,0.5,1,10,20,0,0,0,1,20,20");
  const QString start = "VM 20.000,20.000,0.000,0.000000,0.000000,1.000000";
  EXPECT_EQ(host_.Posted(),
            (QStringList{"AL",
                         "CL",
                         "PR",
                         "FS",
                         "KD",
                         "SD",
                         "KS",
                         "TU",
                         "TV",
                         "TT 0.01,0.01,0.01",
                         "VM 20.000,20.000,2.000,0.000000,0.000000,1.000000",
                         start,
                         "BR",
                         "FS 0",
                         start,
                         "WM X20.000,Y20.000,Z0.900",
                         "AS S,I0.5,USER",
                         "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,10.000000,20.000000,0.900000,10,"
                         "0,360",
                         "RN 0",
                         "BF",
                         "IM",
                         "BF",
                         "TU 1,2,3",
                         "TV 4,5,6",
                         "FS 1"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

}  // namespace
