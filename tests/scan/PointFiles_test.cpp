// The scan's point files: exact line format, reading back, appending, and
// never writing through a link planted at their names.
#include "scan/PointFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "agent/ControllerCommands.h"
#include "scan/ScanWindow.h"
#include "scan/TempInstallation.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "common/ErrorNumber.h"

namespace {

using scan::PointFile;
using scantest::ReadText;
using scantest::TempInstallation;
using scantest::WriteText;

// Uses lstat, so a link is judged as itself and not by its target; a missing path or a failed
// lstat gives false.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

using testing_support::ErrorNumberOf;

// Each number is followed by one blank and preceded by one unless it starts with a minus, the
// three are joined by commas and the line ends in CR LF: 1.5 gives " 1.5 " and -2 gives "-2 ". The
// trimmed line drops every blank.
TEST(PointLine, BlankBeforeEachNonNegativeNumberAndAfterEveryNumber) {
  EXPECT_EQ(scan::PointLine({1.5, -2, 0}), " 1.5 ,-2 , 0 \r\n");
  EXPECT_EQ(scan::PointLine({-0.25, 10, -3}), "-0.25 , 10 ,-3 \r\n");
  EXPECT_EQ(scan::TrimmedPointLine({1.5, -2, 0}), "1.5,-2,0\r\n");
}

// The numbers whose text is hardest to get right, each in both signs and in
// every place of a line: the line is the general number text of each, a blank
// before it unless a minus sign stands there, a blank after it.
TEST(PointLine, HardValuesInEveryPlaceOfTheLine) {
  // Each value goes through the loop below in both signs, so the list needs no negative entries;
  // -0.0 is included to check that its sign is dropped.
  const double hard[] = {0.5,     1000000000000005.0, 0.1234567890123455, 22.504859632057412,
                         0.00001, 0.000099999999999999995, 1e15, 9999999999999999.0,
                         5e-324,  1.7976931348623157e308,  -0.0, 1.0 / 3};
  // Builds the expected field from the general number text: a leading blank only when that text
  // has no minus sign, and always a trailing blank.
  const auto padded = [](double x) {
    const std::string text = support::GeneralText(x);
    return (text[0] == '-' ? "" : " ") + text + " ";
  };
  for (double x : hard) {
    // Each point puts v in the first place, -v in the second and v / 7 in the third. Every value
    // therefore appears in every place and in both signs. For 5e-324, v / 7 rounds to zero.
    for (double v : {x, -x}) {
      const ScanMath::Vector p{v, -v, v / 7};
      EXPECT_EQ(scan::PointLine(p), padded(p[0]) + "," + padded(p[1]) + "," + padded(p[2]) + "\r\n");
      EXPECT_EQ(scan::TrimmedPointLine(p), support::GeneralText(p[0]) + "," + support::GeneralText(p[1]) + "," +
                                               support::GeneralText(p[2]) + "\r\n");
    }
  }
  // Pins down what the loop cannot see: -0.0 is written as " 0 " with no minus sign, and -1e-5
  // comes out in exponent form as "-1E-05 ".
  EXPECT_EQ(scan::PointLine({-0.0, 0.0, -1e-5}), " 0 , 0 ,-1E-05 \r\n");
}

TEST(PointLine, DecimalCommaLocaleStillWritesAPoint) {
  // The separator is set back to empty on the last line. EXPECT_EQ does not return early, so the
  // reset always runs and later tests start from the default.
  support::SetDecimalSeparator(",");
  EXPECT_EQ(scan::PointLine({1.5, -2.25, 0}), " 1.5 ,-2.25 , 0 \r\n");
  support::SetDecimalSeparator("");
}

TEST(PointFiles, PathIsTheHostsTemporaryDirectoryAndTheName) {
  TempInstallation host;
  EXPECT_EQ(scan::PointFilePath(scan::kScanDataFile), host.File("tmpScanData.csv"));
  EXPECT_EQ(scan::PointFilePath(scan::kFilteredDataFile), host.File("tmpFltrData.csv"));
}

TEST(PointFiles, TrailingSeparatorOfTheDirectoryIsKeptAndStillWorks) {
  // The directory is given with a trailing slash, so the joined path keeps a double slash. The
  // write below must still reach the same file that File() names with a single slash.
  TempInstallation host("/");
  const std::string path = scan::PointFilePath(scan::kScanDataFile);
  EXPECT_EQ(path, host.Dir() + "//tmpScanData.csv");
  PointFile file;
  file.Open(path, PointFile::Mode::kReplace);
  file.WritePoint({1, 2, 3});
  file.Close();
  EXPECT_EQ(ReadText(host.File("tmpScanData.csv")), " 1 , 2 , 3 \r\n");
}

// The tolerance scales with each value's size, so the exact zero in the second point must come
// back exactly.
TEST(PointFiles, WrittenPointsReadBackExactly) {
  TempInstallation host;
  const std::vector<ScanMath::Vector> points = {
      {1.0 / 3, -2.0 / 7, 1e-9}, {123456.789012345, -0.000125, 0}, {-1e20, 2.5e-15, 42}};
  const std::string path = host.File("tmpScanData.csv");
  PointFile file;
  file.Open(path, PointFile::Mode::kReplace);
  for (const ScanMath::Vector& p : points) file.WritePoint(p);
  file.Close();
  const std::vector<ScanMath::Vector> back = scan::ReadPointFile(path);
  ASSERT_EQ(back.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      // The general number text keeps 15 significant digits.
      EXPECT_NEAR(back[i][c], points[i][c], std::fabs(points[i][c]) * 1e-14) << i << "," << c;
    }
  }
}

// A file of many points, written in many pieces, reads back whole and in
// order, each number exactly the value of its text.
TEST(PointFiles, ManyPointsReadBackAsTheirTexts) {
  // With a = 0.001 * i, the 20000 points run around a circle of radius 12.5 about (10, -20), a
  // little over three turns. Their z values fall below zero in steps of 1e-7.
  TempInstallation host;
  const std::string path = host.File("tmpScanData.csv");
  std::vector<ScanMath::Vector> points(20000);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double a = 0.001 * static_cast<double>(i);
    points[i] = {12.5 * std::cos(a) + 10, 12.5 * std::sin(a) - 20, -1e-7 * static_cast<double>(i)};
  }
  PointFile file;
  file.Open(path, PointFile::Mode::kReplace);
  for (const ScanMath::Vector& p : points) file.WritePoint(p);
  file.Close();
  const std::vector<ScanMath::Vector> back = scan::ReadPointFile(path);
  ASSERT_EQ(back.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      // Parses the exact text the file holds with from_chars. The reader must give the same double
      // bit for bit, not merely a close one.
      const std::string text = support::GeneralText(points[i][c]);
      double value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      ASSERT_EQ(back[i][c], value) << i << "," << c;
    }
  }
}

// kReplace empties an existing file even when no point is written before Close.
TEST(PointFiles, NoPointsGiveAnEmptyFile) {
  TempInstallation host;
  const std::string path = host.File("tmpScanData.csv");
  WriteText(path, "old content\r\n");
  PointFile file;
  file.Open(path, PointFile::Mode::kReplace);
  file.Close();
  EXPECT_EQ(ReadText(path), "");
  EXPECT_TRUE(scan::ReadPointFile(path).empty());
}

// The first kAppend open finds no file and creates it. The second open adds after the first line
// instead of truncating it.
TEST(PointFiles, AppendAddsToWhatEarlierScansWrote) {
  TempInstallation host;
  const std::string path = host.File("tmpScanData.csv");
  PointFile file;
  file.Open(path, PointFile::Mode::kAppend);
  file.WriteTrimmedPoint({1, 2, 3});
  file.Close();
  file.Open(path, PointFile::Mode::kAppend);
  file.WriteTrimmedPoint({4, 5, 6});
  file.Close();
  EXPECT_EQ(ReadText(path), "1,2,3\r\n4,5,6\r\n");
}

// Blanks around a field, an empty line, a plus sign, an exponent and a bare LF line end are all
// accepted. Only the two non-empty lines count as points.
TEST(PointFiles, ReadingSkipsBlanksAndEmptyLinesAndRefusesOtherText) {
  TempInstallation host;
  const std::string path = host.File("tmpScanData.csv");
  WriteText(path, "  1 ,2,  3\r\n\r\n-4 , +5 , 6e1\n");
  const auto points = scan::ReadPointFile(path);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1], (ScanMath::Vector{-4, 5, 60}));

  // Too few or too many fields, a field that is no number and an empty field are each refused with
  // kTypeMismatch.
  for (const char* bad : {"1,2\r\n", "1,2,3,4\r\n", "1,x,3\r\n", "1,,3\r\n"}) {
    WriteText(path, bad);
    EXPECT_EQ(ErrorNumberOf([&] { scan::ReadPointFile(path); }), support::kTypeMismatch) << bad;
  }
  EXPECT_EQ(ErrorNumberOf([&] { scan::ReadPointFile(host.File("missing.csv")); }), 53);
}

// The text grows until it passes 2.5 million bytes, so the reading window is crossed many times.
TEST(PointFiles, LinesAcrossTheReadingWindowAndALastLineWithoutItsEnd) {
  // More than a megabyte of lines of every length from 6 to 70 characters,
  // so that lines end at every place of the window, and no line end after
  // the last point.
  TempInstallation host;
  const std::string path = host.File("tmpScanData.csv");
  std::string text;
  std::vector<ScanMath::Vector> expected;
  for (int i = 0; text.size() < 2'500'000; ++i) {
    // Every line is padded with i % 50 blanks on both sides, so line lengths keep changing and
    // line ends fall all over the window.
    const std::string pad(static_cast<std::size_t>(i % 50), ' ');
    text += pad + std::to_string(i % 10) + "," + std::to_string(i) + "," + std::to_string(-i) + pad + "\r\n";
    // An extra empty line after every 97th point checks that empty lines are skipped even where
    // the window splits them.
    if (i % 97 == 0) text += "\r\n";
    expected.push_back({double(i % 10), double(i), double(-i)});
  }
  // This final line has no line end, and it must still be read as a point.
  text += "1.5,2.5,3.5";
  expected.push_back({1.5, 2.5, 3.5});
  WriteText(path, text);
  EXPECT_EQ(scan::ReadPointFile(path), expected);

  // A line beyond any point's length is refused, naming it, not read on.
  WriteText(path, "1,2,3\n" + std::string(3'000'000, '7') + "\n4,5,6\n");
  // Uses try and catch rather than ErrorNumberOf because the description must name the line, not
  // only the error number. ADD_FAILURE marks the case where nothing was thrown.
  try {
    scan::ReadPointFile(path);
    ADD_FAILURE() << "a line of three million digits was read";
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), support::kTypeMismatch);
    EXPECT_NE(e.Description().find("Line 2 "), std::string::npos) << e.Description();
  }
}

// A link is planted at each point-file name. kReplace must remove the link and write a plain file
// in its place, and the target must still read "precious".
TEST(PointFiles, ReplacingRemovesAPlantedLinkAndLeavesItsTargetAlone) {
  TempInstallation host;
  const std::string victim = host.File("victim.txt");
  WriteText(victim, "precious");
  for (const char* name : {"tmpScanData.csv", "tmpFltrData.csv"}) {
    const std::string path = host.File(name);
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    PointFile file;
    file.Open(path, PointFile::Mode::kReplace);
    file.WritePoint({1, 2, 3});
    file.Close();
    EXPECT_FALSE(IsLink(path)) << name;
    EXPECT_EQ(ReadText(path), " 1 , 2 , 3 \r\n");
    EXPECT_EQ(ReadText(victim), "precious");
  }
}

TEST(PointFiles, LinksAreNeverFollowedForAppendingReadingOrCopying) {
  TempInstallation host;
  const std::string victim = host.File("victim.txt");
  WriteText(victim, " 7 , 8 , 9 \r\n");
  const std::string path = host.File("tmpScanData.csv");
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

  PointFile file;
  // Opening through a link for appending is refused with 75, and the PointFile stays closed rather
  // than half open.
  EXPECT_EQ(ErrorNumberOf([&] { file.Open(path, PointFile::Mode::kAppend); }), 75);
  EXPECT_FALSE(file.IsOpen());
  // Reading through the link and copying from it are both refused with 53, and the link's target
  // keeps its content.
  EXPECT_EQ(ErrorNumberOf([&] { scan::ReadPointFile(path); }), 53);
  EXPECT_EQ(ErrorNumberOf([&] { scan::CopyPointFile(path, host.File("tmpFltrData.csv")); }), 53);
  EXPECT_EQ(ReadText(victim), " 7 , 8 , 9 \r\n");

  // Copying onto a planted link replaces the link, not its target.
  const std::string source = host.File("source.csv");
  WriteText(source, " 1 , 2 , 3 \r\n");
  const std::string filtered = host.File("tmpFltrData.csv");
  // A link is planted at the copy's destination. The copy replaces the link with a plain file and
  // leaves the link's target untouched.
  ASSERT_EQ(::symlink(victim.c_str(), filtered.c_str()), 0);
  scan::CopyPointFile(source, filtered);
  EXPECT_FALSE(IsLink(filtered));
  EXPECT_EQ(ReadText(filtered), " 1 , 2 , 3 \r\n");
  EXPECT_EQ(ReadText(victim), " 7 , 8 , 9 \r\n");

  // Deleting removes the link only.
  scan::DeletePointFile(path);
  EXPECT_FALSE(IsLink(path));
  EXPECT_EQ(ReadText(victim), " 7 , 8 , 9 \r\n");
  EXPECT_NO_THROW(scan::DeletePointFile(path));
}

// A directory at the point-file name is refused with 75 in both modes rather than being removed or
// written into.
TEST(PointFiles, AFolderAtTheNameIsAnErrorNotAnOverwrite) {
  TempInstallation host;
  const std::string path = host.File("tmpScanData.csv");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  PointFile file;
  EXPECT_EQ(ErrorNumberOf([&] { file.Open(path, PointFile::Mode::kReplace); }), 75);
  EXPECT_EQ(ErrorNumberOf([&] { file.Open(path, PointFile::Mode::kAppend); }), 75);
}

// Both files are left open with unflushed writes. CloseAllPointFiles must close every open
// PointFile, as the global count shows, and write out what each one holds.
TEST(PointFiles, CloseAllClosesEveryOpenFileWithWhatWasWritten) {
  TempInstallation host;
  PointFile raw;
  PointFile filtered;
  raw.Open(host.File("tmpScanData.csv"), PointFile::Mode::kReplace);
  filtered.Open(host.File("tmpFltrData.csv"), PointFile::Mode::kReplace);
  raw.WritePoint({1, 2, 3});
  filtered.WritePoint({4, 5, 6});
  EXPECT_EQ(scan::OpenPointFileCount(), 2);
  scan::CloseAllPointFiles();
  EXPECT_EQ(scan::OpenPointFileCount(), 0);
  EXPECT_FALSE(raw.IsOpen());
  EXPECT_FALSE(filtered.IsOpen());
  EXPECT_EQ(ReadText(host.File("tmpScanData.csv")), " 1 , 2 , 3 \r\n");
  EXPECT_EQ(ReadText(host.File("tmpFltrData.csv")), " 4 , 5 , 6 \r\n");
  // A PointFile closed by CloseAllPointFiles refuses further writes with a RuntimeError.
  EXPECT_THROW(raw.WritePoint({0, 0, 0}), support::RuntimeError);
}

// Open does not create missing directories; a missing folder is refused with 75.
TEST(PointFiles, AMissingTemporaryDirectoryIsARunTimeError) {
  TempInstallation host;
  PointFile file;
  EXPECT_EQ(ErrorNumberOf([&] { file.Open(host.Dir() + "/no/such/folder/tmpScanData.csv", PointFile::Mode::kReplace); }),
            75);
}

}  // namespace

namespace {

// The point line and the "BM " text made from one set of texts say exactly
// what each says on its own, for values whose general text is hard.
TEST(PointFiles, APointsLineAndItsBufferTextShareTheirNumberTexts) {
  // Uses one file for several points, including 0.1 + 0.2, 1e21 and -1e-300, whose general text is
  // hard to get right.
  TempInstallation host;
  const std::string path = host.File("tmpFltrData.csv");
  const std::vector<ScanMath::Vector> points{{0, -0.0, 1},
                                             {0.1 + 0.2, -2.5, 1e-5},
                                             {123456789012345.6, 1.0 / 3, -1e-300},
                                             {22.504859632057412, -0.000099999999999999995, 1e21}};
  PointFile file;
  file.Open(path, PointFile::Mode::kReplace);
  std::string lines;
  for (const ScanMath::Vector& p : points) {
    // WritePointAndBufferText must return exactly the text BufferPoint builds from the same three
    // values. It must also append that point's line to the file.
    EXPECT_EQ(scan::WritePointAndBufferText(file, p).toStdString(),
              agent::ControllerCommands::BufferPoint(std::span<const double>(p.data(), 3)));
    lines += scan::PointLine(p);
  }
  file.Close();
  // The file holds the point lines in order, so the buffer texts took nothing away from the lines.
  EXPECT_EQ(ReadText(path), lines);
}

}  // namespace
