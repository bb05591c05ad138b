// The segment scan against the scripted host: the commands of one segment,
// the path's points collected in the scan-data file across segments, "0"
// starting a new path, and every way a segment ends without points.
#include "scan/FormScanSegment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scan/CircleScanFixture.h"

namespace {

using scantest::Points;
using scantest::ReadText;

// Each segment is run by a fresh command object, while the scan-data file is kept from one segment
// to the next.
class SegmentScan : public scantest::CircleScanFixture {
 protected:
  // The record is cleared first, so Posted() shows only this segment's commands.
  void RunSegment(const QString& instruction) {
    host_.ClearRecord();
    obj_ = agent::CreateCommandObject(QStringLiteral("AgentTracera.ScanSegment"));
    host_.SetAgent(obj_.get());
    // Initialize must return -1. Only after that is the object run until it terminates.
    ASSERT_EQ(obj_->Initialize(host_.ContextVariant(), instruction), -1);
    RunUntilTerminated();
  }
  std::string DataFile() const { return install_.File("tmpScanData.csv"); }
};

TEST_F(SegmentScan, PostsSetUpMoveAndReadsThePoints) {
  Query("RN 0").Points({{1.5, -2, 0}, {2.25, 3, 0.125}});
  // A negative spacing is used by its size and formatted with three decimals (I0.500). The move
  // text is upper-cased.
  RunSegment("-0.5,am x10,y0,z5");
  EXPECT_EQ(host_.Posted(), (QStringList{"BR", "AS S,I0.500,USER", "AM X10,Y0,Z5", "RN 0"}));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  // The file holds one line per point, in the form "x,y,z" ending in CRLF.
  EXPECT_EQ(ReadText(DataFile()), "1.5,-2,0\r\n2.25,3,0.125\r\n");
  EXPECT_EQ(scan::ScanPointCount(), 2);
}

TEST_F(SegmentScan, SegmentsOfOnePathCollectInOneFileUntilZeroStartsANewPath) {
  Query("RN 0").Points(Points(10, {1, 2, 3}));
  RunSegment("1,AM X10,Y0,Z0");
  Query("RN 0").Points(Points(12, {4, 5, 6}));
  RunSegment("1,WM X20,Y0,Z0");
  const std::string text = ReadText(DataFile());
  // Both segments append to the same file, so 10 + 12 gives 22 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
  EXPECT_EQ(text.substr(0, 7), "1,2,3\r\n");
  EXPECT_EQ(text.substr(text.size() - 7), "4,5,6\r\n");

  // A "0" with blanks around it starts a new path. It posts nothing and deletes the file.
  RunSegment("  0  ");
  EXPECT_TRUE(host_.Posted().isEmpty());
  EXPECT_FALSE(std::filesystem::exists(DataFile()));
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});

  Query("RN 0").Points(Points(3, {7, 8, 9}));
  RunSegment("1,AM X30,Y0,Z0");
  // The next segment starts a new file that holds only its own 3 points.
  EXPECT_EQ(ReadText(DataFile()), "7,8,9\r\n7,8,9\r\n7,8,9\r\n");
}

TEST_F(SegmentScan, ZeroWithoutAPathDeletesNothingAndEnds) {
  RunSegment("0");
  EXPECT_TRUE(host_.Posted().isEmpty());
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
}

// Instructions that end the segment before any command, the file untouched.
struct Refused {
  const char* name;
  const char* instruction;
};

class SegmentRefused : public SegmentScan, public ::testing::WithParamInterface<Refused> {};

// A first segment creates the file, so the test can show that the refused instruction leaves it as
// it was.
TEST_P(SegmentRefused, SendsNothingAndLeavesTheFile) {
  Query("RN 0").Points({{1, 1, 1}});
  RunSegment("1,AM X1,Y1,Z1");
  const std::string before = ReadText(DataFile());
  RunSegment(QString::fromLatin1(GetParam().instruction));
  EXPECT_TRUE(host_.Posted().isEmpty());
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(ReadText(DataFile()), before);
}

// A VM move is refused. The text " 0.0 " is read as a zero spacing, not as the new-path "0".
INSTANTIATE_TEST_SUITE_P(Instructions, SegmentRefused,
                         ::testing::Values(Refused{"ZeroSpacing", "0,AM X1,Y2,Z3"},
                                           Refused{"TextSpacing", "abc,AM X1,Y2,Z3"},
                                           Refused{"NoMove", "0.5,VM 1,2,3,0,0,1"},
                                           Refused{"NoComma", "0.5"},
                                           Refused{"ZeroPointZeroIsNotNewPath", " 0.0 "}),
                         [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST_F(SegmentScan, MoveTextContainingWMPassesAndFurtherCommasBelongToIt) {
  // "wmx" is accepted as a move. The move text is trimmed and upper-cased, and keeps its own
  // comma.
  RunSegment("0.25, wmx 1 ,y2");
  EXPECT_EQ(host_.Posted(), (QStringList{"BR", "AS S,I0.250,USER", "WMX 1 ,Y2", "RN 0"}));
}

TEST_F(SegmentScan, AMoveTheHostCancelsReadsNoPointsAndLeavesTheFileUnchanged) {
  Query("RN 0").Points({{1, 1, 1}});
  RunSegment("1,AM X1,Y1,Z1");
  // The AM never completes, and the scan is cancelled while it waits.
  Prefix("AM ").completion = test::Completion::Never;
  Prefix("AM ").whileWaiting = [this] { obj_->InternalCancelCommand(); };
  RunSegment("1,AM X2,Y2,Z2");
  // After the cancelled move, no RN 0 is posted, so no points are read.
  EXPECT_EQ(host_.Posted(), (QStringList{"BR", "AS S,I1.000,USER", "AM X2,Y2,Z2"}));
  EXPECT_EQ(host_.Aborts().size(), 1u);
  // The file still holds only the first segment's point.
  EXPECT_EQ(ReadText(DataFile()), "1,1,1\r\n");
  EXPECT_EQ(host_.AgentCompletes(), std::vector<bool>{false});
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
}

}  // namespace
