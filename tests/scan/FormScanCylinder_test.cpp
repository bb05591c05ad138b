// The cylinder scan against the scripted host: exact transcripts of its
// levels, pass modes, recovery, offline run and filter, and every way it
// ends early.
#include "scan/FormScanCylinder.h"

#include <gtest/gtest.h>

#include "scan/LevelScanFixture.h"

namespace {

using scantest::LevelScanFixture;
using scantest::Points;

class CylinderScan : public LevelScanFixture {
 protected:
  void Run(const QString& instruction) { RunScan("ScanCylinder", instruction); }
};

// A shaft of diameter 20 on the Z axis, two levels 10 apart, a point every
// 10 degrees on the probe-centre circle of radius 10.89893878.
constexpr const char* kShaft = "EXT,PA,10,2,0,0,0,0,0,1,20,10,0";

TEST_F(CylinderScan, TwoLevelsOfCirclePassesRunBackAndForth) {
  SetMode(1);
  Run(kShaft);
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({"FS 0",
                       // level 0, approached from beyond the last level
                       "KD 0.1", "BR", "CU", "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000",
                       "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "K1 0.01", "WM X10.899,Y0.000,Z0.000",
                       "AS S,I1.89981020906431,USER",
                       "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,0.000,10.89893878,0,360"
                       " | RN 0",
                       "BF", "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                       // level 1, the other way round
                       "KD 0.1", "BR", "CU", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "K1 0.01",
                       "WM X10.899,Y0.000,Z10.000", "AS S,I1.89981020906431,USER",
                       "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,10.000,10.89893878,0,-360"
                       " | RN 0",
                       "BF", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000",
                       // off along the axis
                       "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000"},
                      true)));
}

}  // namespace

namespace {

TEST_F(CylinderScan, DeflectionFaultRecoversToTheStartAndTracksTheLevelAgain) {
  // Level 0: a circle pass that the probe loses at 90 degrees (deflection
  // state 2: track back from the start); level 1: a tracking pass at once.
  Query("SD").s7 = 7;
  Prefix("AS ").s7 = 1;
  host_.OnPrefixAgain("AS ").s7 = 1;  // the set-up again, inside the tracking pass
  host_.OnPrefixAgain("AS ").s7 = 0;  // level 1
  const Points circle{{10.9, 0, 0}, {7.7, 7.7, 0}, {0, 10.9, 0}};
  Prefix("CQ S,").Points(circle).scanDeflectStatus = 2;
  const Points track{{10.9, 0, 0}, {0, 10.9, 0}, {-10.9, 0, 0}, {0, -10.9, 0}};
  Prefix("TM ").Points(track).scanDeflectStatus = 1;
  Query("IM").s = {{{2, 0}, 0}, {{3, 0}, 10.9}, {{4, 0}, 0.2}};
  Run(kShaft);

  EXPECT_EQ(Transcript(),
            Lines(WholeScan(
                {"FS 0", "KD 0.1", "BR", "CU", "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000",
                 "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "K1 0.01", "WM X10.899,Y0.000,Z0.000",
                 "AS S,I1.89981020906431,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000,0.000,0.000,10.89893878,0,360"
                 " | RN 0",
                 // off the surface where the probe stopped, into the level's plane
                 "IM", "VM 0.000,9.900,0.200,0.000000,1.000000,0.000000",
                 "VM 0.000,9.900,0.000,0.000000,1.000000,0.000000",
                 // clear of the surface round the axis back to the start
                 "VM 0.000,9.900,0.000,0.000,1.000,0.000 | DW | TU 1.000,2.000,3.000 | SD 10 | "
                 "CW S,0.000,0.000,1.000,0.000,1.000,0.000,0.000,0.000,0.000,11.9,0,-90.5816781953378 | SD 7",
                 "TT 0.01,0.01,0.01", "VM 10.000,0.000,0.000,1.000,0.000,0.000",
                 // mode 2: a tracking pass from the start point
                 "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "KD 0.100265305", "K1 0.01",
                 "AK -1.000000,0.000000,0.000000", "AS S,I1.89981020906431,USER",
                 "TM +Y,0.000000,0.000000,1.000000 | RN 0", "AD", "BF",
                 "VM 10.000,0.000,0.000,1.000000,0.000000,0.000000",
                 // level 1: mode 0, tracking the other way round
                 "KD 0.1", "BR", "CU", "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "K1 0.01",
                 "WM X10.899,Y0.000,Z10.000", "AS S,I1.89981020906431,USER", "KD 0.100265305", "K1 0.01",
                 "AK -1.000000,0.000000,0.000000", "AS S,I1.89981020906431,USER",
                 "TM -Y,0.000000,0.000000,1.000000 | RN 0", "AD", "BF",
                 "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000",
                 "VM 10.000,0.000,12.000,1.000000,0.000000,0.000000"},
                true)));
  // The points of every pass, the cut one too, in the order measured.
  Points all = circle;
  all.insert(all.end(), track.begin(), track.end());
  all.insert(all.end(), track.begin(), track.end());
  EXPECT_EQ(scan::ReadPointFile(install_.File("tmpScanData.csv")), all);
  EXPECT_EQ(scan::ScanPointCount(), 4);
  // The moves whose outcome the scan reads itself go without error reports.
  QStringList unreported;
  for (int i = 0; i < host_.Posted().size(); ++i) {
    if (!host_.PostedErrorFlags()[static_cast<std::size_t>(i)]) unreported << host_.Posted()[i];
  }
  EXPECT_EQ(Lines(unreported),
            Lines({"VM 10.000,0.000,0.000,1.000000,0.000000,0.000000", "WM X10.899,Y0.000,Z0.000",
                   "AS S,I1.89981020906431,USER", "VM 10.000,0.000,0.000,1.000,0.000,0.000",
                   "VM 10.000,0.000,10.000,1.000000,0.000000,0.000000", "WM X10.899,Y0.000,Z10.000",
                   "AS S,I1.89981020906431,USER"}));
}

}  // namespace
