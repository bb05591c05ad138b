// The shared reading of point-file lines: what it accepts, where it stops
// and what it says about the line it stopped at.
#include "support/PointText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <string>

#include "common/CaseName.h"

namespace {

using support::Point3;
using support::PointReadResult;

// Each test writes its text to a file in a fresh temporary folder and reads it back through
// ReadPointLines; the points read are left in points_ for the assertions.
class PointText : public ::testing::Test {
 protected:
  // Reads text as a file through ReadPointLines.
  PointReadResult Read(const std::string& text, std::size_t maxBytes = 0, std::size_t every = 0, int* yields = nullptr) {
    // Read is called several times within one test; O_TRUNC makes each call see only the new text.
    const std::string path = dir_.filePath("points.csv").toStdString();
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(out, text.data(), text.size()), ssize_t(text.size()));
    ::close(out);
    const int fd = ::open(path.c_str(), O_RDONLY);
    // Cleared before every read, so the counts checked afterwards cover only this call.
    points_.clear();
    // The file size passed is text.size(); maxBytes and every default to 0. The callback counts a
    // yield only when the caller gave a counter.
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
  // Blanks, tabs, a leading '+', an empty "\r\n" line and an exponent are all accepted, and the
  // last line is read without a line end: "+0" gives 0 and "-1E-05" gives -1e-5.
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
    // Only the 1,2,3 point is kept, because reading stops at the bad line and never reaches 7,8,9.
    EXPECT_EQ(points_.size(), 1u) << bad;
  }
  // The text of a long line is cut, not copied whole.
  const PointReadResult r = Read(std::string(500, '9') + "x\n");
  // Only the first 80 bytes of a 501-byte line are reported.
  EXPECT_EQ(r.text, std::string(80, '9'));
}

TEST_F(PointText, AFileBeyondTheBoundIsRefused) {
  // "1,2,3\n4,5,6\n" is exactly 12 bytes and passes a bound of 12. The extra "7" makes 13 bytes,
  // and that file is refused.
  EXPECT_EQ(Read("1,2,3\n4,5,6\n", 12).status, PointReadResult::Status::kRead);
  EXPECT_EQ(Read("1,2,3\n4,5,6\n7", 12).status, PointReadResult::Status::kTooLarge);
}

TEST_F(PointText, YieldsAfterEveryNthPoint) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "1,2,3\n";
  int yields = 0;
  // 100 points with a yield after every 25th gives exactly 4 yields.
  EXPECT_EQ(Read(text, 0, 25, &yields).status, PointReadResult::Status::kRead);
  EXPECT_EQ(yields, 4);
}

// Each line alone: the reader takes exactly the lines the line rule takes,
// with the same numbers, whatever path it reads them by.
TEST_F(PointText, TakesALineExactlyWhenTheLineRuleDoes) {
  for (const char* line : {"1,2,3", " 1 , 2 , 3 ", "+1,+2,+3", "+-1,2,3", "++1,2,3", "+ 1,2,3", "1\r,2\t,3\r",
                           "1e5,-0,5E-3", "inf,nan,1", "1.,.5,-.5", "1,2,3,", ",1,2,3", "1,2", "1 ,2 3,4",
                           "1,2,3 x", "\t\t", "1,2,0x3", "1,2,3e", "-,1,2", "1,2,-", ".,1,2",
                           "12345678901234567890,1e308,1e-320"}) {
    Point3 expected{};
    // ParsePointLine on the bare line is the reference. For each line the reader must agree with
    // it in four layouts: bare, with "\n", with "\r\n", and after an empty first line.
    const bool taken = support::ParsePointLine(std::string_view(line), expected);
    const std::string text = std::string(line);
    // A line of only blanks, tabs and carriage returns is skipped as empty. It is neither taken
    // nor refused, whatever ParsePointLine says of it.
    const bool blank = text.find_first_not_of(" \t\r") == std::string::npos;
    for (const std::string& file : {text, text + "\n", text + "\r\n", "\n" + text + "\n"}) {
      const PointReadResult r = Read(file);
      SCOPED_TRACE("line \"" + text + "\"");
      if (blank) {
        EXPECT_EQ(r.status, PointReadResult::Status::kRead);
        EXPECT_TRUE(points_.empty());
      } else if (taken) {
        ASSERT_EQ(r.status, PointReadResult::Status::kRead);
        ASSERT_EQ(points_.size(), 1u);
        for (std::size_t i = 0; i < 3; ++i) {
          // NaN never compares equal to itself, so the "nan" field is checked with isnan.
          if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(points_[0][i]));
          } else {
            EXPECT_EQ(points_[0][i], expected[i]);
            // EXPECT_EQ treats -0 and 0 as equal, so signbit is compared as well. The "-0" in
            // "1e5,-0,5E-3" must stay negative.
            EXPECT_EQ(std::signbit(points_[0][i]), std::signbit(expected[i]));
          }
        }
      } else {
        EXPECT_EQ(r.status, PointReadResult::Status::kBadLine);
        EXPECT_EQ(r.line, file.front() == '\n' ? 2u : 1u);
      }
    }
  }
}

// Several windows' worth of lines, one of them split across the edge of
// every window, and a last line with no line end: every point comes back
// in order.
TEST_F(PointText, LinesAcrossTheEdgesOfTheWindow) {
  std::string text;
  std::vector<Point3> expected;
  // Lines are added until the text passes half of 5 << 20 bytes (about 2.5 MiB). Every third line
  // ends in "\r\n" and the rest in "\n".
  for (int i = 0; text.size() < (std::size_t(5) << 20) / 2; ++i) {
    const Point3 p{i * 0.25, -i * 1.5, double(i % 7) * 1e-7};
    expected.push_back(p);
    text += std::to_string(p[0]) + " , " + std::to_string(p[1]) + " , " + std::to_string(p[2]) +
            (i % 3 == 0 ? "\r\n" : "\n");
  }
  // The expected values are rounded the same way the file text is. For example, 1e-7 is written
  // "0.000000" and reads back as 0.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // to_string's six decimals are what the file holds.
    for (double& v : expected[i]) v = std::stod(std::to_string(v));
  }
  // The final line has no line end and must still be read.
  text += "1,2,3";
  expected.push_back({1, 2, 3});
  const PointReadResult r = Read(text);
  ASSERT_EQ(r.status, PointReadResult::Status::kRead);
  EXPECT_EQ(points_, expected);
}

TEST_F(PointText, ABadLineFarIntoTheFileIsNamedByItsNumber) {
  std::string text;
  // Each line "1.25,2.5,3.75\n" is 14 bytes, so 100000 lines make 1,400,000 bytes.
  const std::size_t lines = 100000;  // about 1.5 MB: past the first window
  for (std::size_t i = 0; i < lines; ++i) text += "1.25,2.5,3.75\n";
  text += "1.25,2.5;3.75\n4,5,6\n";
  const PointReadResult r = Read(text);
  EXPECT_EQ(r.status, PointReadResult::Status::kBadLine);
  // The bad line comes after all 100000 good ones, so it is line lines + 1 and every earlier point
  // is kept.
  EXPECT_EQ(r.line, lines + 1);
  EXPECT_EQ(r.text, "1.25,2.5;3.75");
  EXPECT_EQ(points_.size(), lines);
}

// --- A point file read from its name ----------------------------------------

struct HeaderCase {
  const char* text;
  bool header;                 // the caller allows a header line
  std::size_t headerLines;     // what the reading skipped
  // The status expected from reading the lines after any skipped header.
  PointReadResult::Status status;
  std::size_t badLine;         // for kBadLine: counted after the header
  std::vector<Point3> points;
};

class PointFileHeader : public ::testing::TestWithParam<HeaderCase> {
 protected:
  QTemporaryDir dir_;
};

// Writes the case text to a file and reads it by name, with links refused and the standard size
// limit.
TEST_P(PointFileHeader, SkipsOnlyAFirstLineThatIsNoPointAndStartsWithALetter) {
  const HeaderCase& c = GetParam();
  const std::string path = dir_.filePath("points.csv").toStdString();
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string text = c.text;
  ASSERT_EQ(::write(out, text.data(), text.size()), ssize_t(text.size()));
  ::close(out);
  std::vector<Point3> points;
  const support::PointFileRead r =
      support::ReadPointFileLines(path, support::Links::Refuse, support::kPointFileLimit, c.header, points);
  // err 0 means the file opened.
  EXPECT_EQ(r.opened.err, 0);
  EXPECT_EQ(r.headerLines, c.headerLines);
  EXPECT_EQ(r.read.status, c.status);
  // badLine is only compared for refused cases; the kRead cases carry 0 there.
  if (c.status == PointReadResult::Status::kBadLine) {
    EXPECT_EQ(r.read.line, c.badLine);
  }
  EXPECT_EQ(points, c.points);
}

using Status = PointReadResult::Status;
INSTANTIATE_TEST_SUITE_P(
    Cases, PointFileHeader,
    ::testing::Values(HeaderCase{"X,Y,Z\n1,2,3\n", true, 1, Status::kRead, 0, {{1, 2, 3}}},
                      HeaderCase{"  \tx y z\n1,2,3\n", true, 1, Status::kRead, 0, {{1, 2, 3}}},
                      HeaderCase{"1,2,3\n4,5,6\n", true, 0, Status::kRead, 0, {{1, 2, 3}, {4, 5, 6}}},
                      HeaderCase{"#x,y,z\n1,2,3\n", true, 0, Status::kBadLine, 1, {}},
                      HeaderCase{"X,Y,Z\n1,2,3\nnone\n", true, 1, Status::kBadLine, 2, {{1, 2, 3}}},
                      HeaderCase{"X,Y,Z\n1,2,3\n", false, 0, Status::kBadLine, 1, {}},
                      HeaderCase{"", true, 0, Status::kRead, 0, {}}),
    [](const auto& info) {
      return tests::CaseName(info.index, std::string(info.param.header ? "header_" : "no_header_") + info.param.text);
    });

TEST(PointFileLinks, ALinkAtTheNameIsReadOnlyWhenLinksAreFollowed) {
  QTemporaryDir dir;
  const std::string target = dir.filePath("points.csv").toStdString();
  const std::string link = dir.filePath("link.csv").toStdString();
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(::write(out, "1,2,3\n", 6), 6);
  ::close(out);
  // link.csv is a symbolic link to points.csv.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  std::vector<Point3> points;
  const support::PointFileRead refused =
      support::ReadPointFileLines(link, support::Links::Refuse, support::kPointFileLimit, false, points);
  EXPECT_EQ(refused.opened.err, ELOOP);
  EXPECT_TRUE(points.empty());

  const support::PointFileRead followed =
      support::ReadPointFileLines(link, support::Links::Follow, support::kPointFileLimit, false, points);
  EXPECT_EQ(followed.opened.err, 0);
  EXPECT_EQ(followed.read.status, Status::kRead);
  EXPECT_EQ(points, (std::vector<Point3>{{1, 2, 3}}));
}

TEST(PointFileLimit, AFileLargerThanTheLimitIsRefusedBeforeItIsRead) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("points.csv").toStdString();
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(::write(out, "1,2,3\n4,5,6\n", 12), 12);
  ::close(out);
  std::vector<Point3> points;
  // The file is 12 bytes and the limit is 11. It is refused as TooLarge from its size, and no
  // point is added.
  const support::PointFileRead r = support::ReadPointFileLines(path, support::Links::Refuse, 11, false, points);
  EXPECT_EQ(r.opened.refusal, support::OpenedFile::Refusal::TooLarge);
  EXPECT_TRUE(points.empty());
}

}  // namespace
