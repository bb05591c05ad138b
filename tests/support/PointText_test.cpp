// The shared reading of point-file lines: what it accepts, where it stops
// and what it says about the line it stopped at.
#include "support/PointText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <string>

namespace {

using support::Point3;
using support::PointReadResult;

class PointText : public ::testing::Test {
 protected:
  // Reads text as a file through ReadPointLines.
  PointReadResult Read(const std::string& text, std::size_t maxBytes = 0, std::size_t every = 0, int* yields = nullptr) {
    const std::string path = dir_.filePath("points.csv").toStdString();
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(out, text.data(), text.size()), ssize_t(text.size()));
    ::close(out);
    const int fd = ::open(path.c_str(), O_RDONLY);
    points_.clear();
    const PointReadResult r = support::ReadPointLines(fd, points_, text.size(), maxBytes, every, [&] {
      if (yields != nullptr) ++*yields;
    });
    ::close(fd);
    return r;
  }
  QTemporaryDir dir_;
  std::vector<Point3> points_;
};

TEST_F(PointText, LinesOfThreeNumbersWithBlanksAndEmptyLines) {
  const PointReadResult r = Read(" 1.5 ,-2 , +0 \r\n\r\n\t3,4.25,-1E-05");
  EXPECT_EQ(r.status, PointReadResult::Status::kRead);
  EXPECT_EQ(points_, (std::vector<Point3>{{1.5, -2, 0}, {3, 4.25, -1e-5}}));
}

TEST_F(PointText, StopsAtTheFirstLineThatIsNoPointAndNamesIt) {
  for (const char* bad : {"1,2", "1,2,3,4", "1,x,3", "1,,3", "1;2;3", "0x1,2,3", "1 2,3,4"}) {
    const PointReadResult r = Read("1,2,3\r\n\r\n" + std::string(bad) + "\r\n7,8,9\r\n");
    EXPECT_EQ(r.status, PointReadResult::Status::kBadLine) << bad;
    EXPECT_EQ(r.line, 3u) << bad;
    EXPECT_EQ(r.text, bad);
    EXPECT_EQ(points_.size(), 1u) << bad;
  }
  // The text of a long line is cut, not copied whole.
  const PointReadResult r = Read(std::string(500, '9') + "x\n");
  EXPECT_EQ(r.text, std::string(80, '9'));
}

TEST_F(PointText, AFileBeyondTheBoundIsRefused) {
  EXPECT_EQ(Read("1,2,3\n4,5,6\n", 12).status, PointReadResult::Status::kRead);
  EXPECT_EQ(Read("1,2,3\n4,5,6\n7", 12).status, PointReadResult::Status::kTooLarge);
}

TEST_F(PointText, YieldsAfterEveryNthPoint) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "1,2,3\n";
  int yields = 0;
  EXPECT_EQ(Read(text, 0, 25, &yields).status, PointReadResult::Status::kRead);
  EXPECT_EQ(yields, 4);
}

}  // namespace
