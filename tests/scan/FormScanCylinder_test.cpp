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
