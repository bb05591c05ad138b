// Measurement programs: the program text read line by line (a malformed line
// named before anything runs), and `tracera program` end to end on the
// built-in part: one machine for every line, a failing line reported while
// the program goes on, the summary table and the JSON report.
#include "apps/run/RunProgram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

TEST(ProgramText, CommandsCommentsBlankLinesQuotesAndValues) {
  const apps::ParsedProgram p = apps::ParseProgram(
      "# a program\n\n  ScanCircle INT,PA,2,10,20,0,25,0,0\r\n"
      "AgentTracera.ScanSegment \"0.5,AM X1,Y2,Z3\"\n"
      "Agent TRACKSPEED values=12.5,6\n");
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  // Only the three command lines become entries; comments and blank lines give none.
  ASSERT_EQ(p.lines.size(), 3u);
  EXPECT_EQ(p.lines[0].lineNumber, 3);
  EXPECT_EQ(p.lines[0].className, "ScanCircle");
  EXPECT_EQ(p.lines[0].instruction, "INT,PA,2,10,20,0,25,0,0");
  // The prefixed class name "AgentTracera.ScanSegment" is kept as plain "ScanSegment", and the
  // quotes around the instruction are removed so its blanks stay inside it.
  EXPECT_EQ(p.lines[1].className, "ScanSegment");
  EXPECT_EQ(p.lines[1].instruction, "0.5,AM X1,Y2,Z3");
  // On an Agent line the word after the class is the instruction, and values= is held apart with
  // valuesGiven set.
  EXPECT_EQ(p.lines[2].instruction, "TRACKSPEED");
  EXPECT_TRUE(p.lines[2].valuesGiven);
  EXPECT_EQ(p.lines[2].values, "12.5,6");
}

// One refused program: the name becomes the test's suffix, the text is the whole program, and the
// error must match word for word.
struct Malformed {
  const char* name;
  const char* text;
  const char* error;
};

class ProgramTextRefused : public ::testing::TestWithParam<Malformed> {};

// Parsing is all or nothing: a single bad line leaves the error set and no lines kept at all.
TEST_P(ProgramTextRefused, NamesTheLine) {
  const apps::ParsedProgram p = apps::ParseProgram(QString::fromUtf8(GetParam().text));
  EXPECT_EQ(p.error.toStdString(), std::string(GetParam().error));
  EXPECT_TRUE(p.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgramTextRefused,
    ::testing::Values(
        Malformed{"UnknownClass", "ScanCircle INT,PA,2,10,20,0,25,0,0\nScanSquare 1,2\n", "line 2: unknown class 'ScanSquare'"},
        Malformed{"NoInstruction", "# x\nScanCircle\n", "line 2: ScanCircle needs an instruction"},
        Malformed{"UnquotedBlanks", "ScanSegment 0.5,AM X1, Y2\n",
                  "line 1: unexpected 'X1,' after the instruction (quote an instruction that holds blanks)"},
        Malformed{"OpenQuote", "\n\nScanSegment \"0.5,AM X1\n", "line 3: a quoted instruction has no closing quote"},
        Malformed{"ValuesForAScan", "ScanCircle INT,PA,2,10,20,0,25,0,0 values=1\n",
                  "line 1: unexpected 'values=1' after the instruction (quote an instruction that holds blanks)"},
        Malformed{"Empty", "# nothing\n\n", "the program holds no command"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

using apps_test::WriteFile;

// The third line has XX where the second has PA and is refused, yet the fourth line still runs.
// The one failure makes the exit code 1.
TEST(TraceraProgram, RunsEveryLineOnOneMachineAndGoesOnAfterAFailure) {
  Tracera t;
  WriteFile(t.Path("p.prog"),
            "Agent TRACKSPEED values=12.5,6\n"
            "ScanCircle INT,PA,2,10,20,0,25,0,0\n"
            "ScanCircle INT,XX,2,10,20,0,25,0,0\n"
            "ScanSegment 0\n");
  const Result r = t.Run({"program", "p.prog", "--report", "p.json"});
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("TrackSpeed")) << r.out.toStdString();
  // Summary rows carry the line number right-aligned in four columns, then the class, the
  // instruction and the status at the end.
  EXPECT_TRUE(r.out.contains(QRegularExpression("   2  ScanCircle INT,PA,2.*180  measured"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QRegularExpression("   3  ScanCircle INT,XX.*refused"))) << r.out.toStdString();
  QFile f(t.Path("p.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The JSON lists all four lines, the refused one included, in program order.
  const QJsonArray commands = QJsonDocument::fromJson(f.readAll()).object()["commands"].toArray();
  ASSERT_EQ(commands.size(), 4);
  // The program's TRACKSPEED reaches the host spelled TrackSpeed.
  EXPECT_EQ(commands[0].toObject()["hostInstruction"].toString().left(11), "TrackSpeed ");
  EXPECT_EQ(commands[1].toObject()["status"].toString(), "measured");
  // The scan ran at the speed the dialog set on the same machine.
  EXPECT_NEAR(commands[1].toObject()["feature"].toObject()["raw"].toObject()["diameter"].toObject()["value"].toDouble(),
              25, 0.01);
  EXPECT_EQ(commands[2].toObject()["status"].toString(), "refused");
  // The JSON entry carries the line number in the program text, not the position in the list.
  EXPECT_EQ(commands[3].toObject()["line"].toInt(), 4);
}

TEST(TraceraProgram, StopOnErrorEndsAtTheFirstFailure) {
  Tracera t;
  WriteFile(t.Path("p.prog"), "ScanCircle INT,XX,2,10,20,0,25,0,0\nScanCircle INT,PA,2,10,20,0,25,0,0\n");
  const Result r = t.Run({"program", "p.prog", "--stop-on-error"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("line 1 gave no result")) << r.err.toStdString();
  EXPECT_FALSE(r.out.contains("   2  ScanCircle")) << r.out.toStdString();
}

TEST(TraceraProgram, AMalformedLineRunsNothing) {
  Tracera t;
  WriteFile(t.Path("p.prog"), "ScanCircle INT,PA,2,10,20,0,25,0,0\nScanCircle\n");
  const Result r = t.Run({"program", "p.prog"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.err.contains("line 2: ScanCircle needs an instruction; nothing was run")) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
}

}  // namespace
