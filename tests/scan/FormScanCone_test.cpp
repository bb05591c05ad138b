// The cone scan against the scripted host: exact transcripts of its levels
// with their own radius, deflection and spacing, the approach from either
// section, recovery, the offline run and the filter, and every way it ends
// early.
#include "scan/FormScanCone.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scan/LevelScanFixture.h"

namespace {

using scantest::LevelScanFixture;
using scantest::Points;

class ConeScan : public LevelScanFixture {
 protected:
  void Run(const QString& instruction) { RunScan("ScanCone", instruction); }
};

// An external cone on the Z axis narrowing from diameter 20 at the base to
// 10 at height 10: slope -0.5, levels at heights 0, 5 and 10 of nominal
// radius 10, 7.5 and 5, a point every 1 mm on a circle of radius 10.
TEST_F(ConeScan, LevelsTakeTheirOwnRadiusDeflectionAndSpacing) {
  SetMode(1);
  Run("EXT,PS,1,3,0,0,0,0,0,1,20,10,10,0");
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({
                 "VM 10.000000,0.000000,-2.000000,0.894427,0.000000,0.447214",
                 "VM 10.000000,0.000000,0.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10106122",
                 "WM X10.804035,Y0.000000,Z0.402018",
                 "FS 0",
                 "AS S,I1.08040352878763,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,0.402018,10.8040352878763,0,360 | RN 0",
                 "BF",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "VM 7.500000,0.000000,5.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10141496",
                 "WM X8.303719,Y0.000000,Z5.401859",
                 "AS S,I0.830371889320175,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,5.401859,8.30371889320175,0,-360 | RN 0",
                 "BF",
                 "VM 7.500,0.000,5.000,0.894427,0.000000,0.447214",
                 "VM 5.000000,0.000000,10.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10212244",
                 "WM X5.803086,Y0.000000,Z10.401543",
                 "AS S,I0.580308610385266,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,10.401543,5.80308610385266,0,360 | RN 0",
                 "BF",
                 "VM 5.000,0.000,10.000,0.894427,0.000000,0.447214",
                 "VM 5.000,0.000,-2.000,0.894427,0.000000,0.447214",
                },
                true)));
}

TEST_F(ConeScan, DeflectionFaultRecoversFromTheProbeCentreAndTracks) {
  Query("SD").s7 = 7;
  Prefix("AS ").s7 = 1;
  host_.OnPrefixAgain("AS ").s7 = 1;  // the set-up again, inside the tracking pass
  host_.OnPrefixAgain("AS ").s7 = 0;  // level 1
  Prefix("CQ S,").Points({{10.8, 0, 0.4}}).scanDeflectStatus = 2;
  Prefix("TM ").Points({{10.8, 0, 0.4}, {0, 10.8, 0.4}}).scanDeflectStatus = 1;
  Query("IM").s = {{{2, 0}, 0}, {{3, 0}, 10.5}, {{4, 0}, 0.4}};
  Run("EXT,PS,1,2,0,0,0,0,0,1,20,10,10,0");
  EXPECT_EQ(Transcript(),
            Lines(WholeScan({
                 "VM 10.000000,0.000000,-2.000000,0.894427,0.000000,0.447214",
                 "VM 10.000000,0.000000,0.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10106122",
                 "WM X10.804035,Y0.000000,Z0.402018",
                 "FS 0",
                 "AS S,I1.08040352878763,USER",
                 "CQ S,0.000000,0.000000,1.000000,1.000000,0.000000,0.000000,0.000000,0.000000,0.402018,10.8040352878763,0,360 | RN 0",
                 "IM",
                 "VM 0.000,10.500,0.400,0.000,1.000,0.000 | DW | TU 1.000,2.000,3.000 | SD 10 | CW S,0.000,0.000,1.000,0.000,1.000,0.000,0.000,0.000,0.402,12.5000001938518,0,-91.6886347322738 | SD 7",
                 "TT 0.01,0.01,0.01",
                 "VM 10.805,0.000,0.402,1.000,0.000,0.000",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "KD 0.100245561026904",
                 "AK -0.894427,0.000000,-0.447214",
                 "AS S,I1.08040352878763,USER",
                 "TM +Y,0.000000,0.000000,1.000000 | RN 0",
                 "AD",
                 "BF",
                 "VM 10.000,0.000,0.000,0.894427,0.000000,0.447214",
                 "VM 5.000000,0.000000,10.000000,0.894427,0.000000,0.447214",
                 "BR",
                 "KD 0.10212244",
                 "WM X5.803086,Y0.000000,Z10.401543",
                 "AS S,I0.580308610385266,USER",
                 "KD 0.100457179154767",
                 "AK -0.894427,0.000000,-0.447214",
                 "AS S,I0.580308610385266,USER",
                 "TM -Y,0.000000,0.000000,1.000000 | RN 0",
                 "AD",
                 "BF",
                 "VM 5.000,0.000,10.000,0.894427,0.000000,0.447214",
                 "VM 5.000,0.000,-2.000,0.894427,0.000000,0.447214",
                },
                true)));
}

}  // namespace
