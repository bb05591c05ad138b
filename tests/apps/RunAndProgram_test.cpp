// `run` and `program` under what a careless or hostile user types: both run a
// command the same way (dialogs typed key by key, message boxes answered,
// signals ending the command as its abort button would), so that nothing
// crashes, hangs, mixes two runs' files or replaces a file it was not asked
// to write. Each case: the exit status, the message and the files left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <functional>

#include "tests/apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::ReadAll;
using apps_test::Tracera;

using apps_test::WriteFile;

// The shipped example program, from the source tree.
QString ExampleProgram() { return QStringLiteral(TRACERA_SOURCE_DIR "/apps/examples/whole-part.prog"); }

struct RunCase {
  const char* name;
  QStringList args;
  int exitCode;
  const char* message;                       // in standard error ("" for none in particular)
  QByteArray program = {};                   // written to p.prog before the run
  QStringList environment = {};
  std::function<void(Tracera&)> setUp = {};  // files laid out before the run
  std::function<void(Tracera&, const Result&)> check = {};
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunAndProgram : public testing::TestWithParam<RunCase> {};

TEST_P(RunAndProgram, EndsWithItsStatusAndMessage) {
  const RunCase& c = GetParam();
  Tracera t;
  if (!c.program.isEmpty()) WriteFile(t.Path("p.prog"), c.program);
  if (c.setUp) c.setUp(t);
  const Result r = t.RunWith(c.args, c.environment, 120000);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("Sanitizer") || r.err.contains("runtime error:")) << r.err.toStdString();
  if (c.check) c.check(t, r);
}

// An installation of the user's own whose registry store quotes its folders.
void QuotedInstallation(Tracera& t) {
  ASSERT_TRUE(QDir().mkpath(t.Path("inst/tmp")));
  WriteFile(t.Path("inst/registry.ini"), QString("[Common]\nDefaultLanguage=1033\n"
                                                 "[Quantora\\Settings]\nTempDirectory=\"%1\"\nInstallDirectory=\"%2\"\n")
                                             .arg(t.Path("inst/tmp"), t.Path("inst"))
                                             .toUtf8());
}

// A --work path whose temporary folder path is just 255 bytes long.
QString LongWorkFolder() { return QString("w") + QString(255 - 4, 'x'); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RunAndProgram,
    testing::Values(
        // An empty last field is read as one, never past the fields stored.
        RunCase{"EmptyLineCutoff", {"run", "ScanLine", "PX,0.5,85,130,0,135,130,0,-Y,RWC,"}, 1, "tracera:"},
        RunCase{"BlankLineCutoff", {"run", "ScanLine", "PX,0.5,85,130,0,135,130,0,-Y,RWC, "}, 1, "tracera:"},
        RunCase{"EmptyLevelCutoff", {"run", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,"}, 1, ""},
        // A program never waits for a message box nobody answers.
        RunCase{"MessageBoxInAProgramLine",
             {"program", "p.prog", "--timeout", "60"},
             1,
             "message box",
             "ScanLine PX,0.5,85,130,0,135,130,0,-Y,RWC,0.5\nAgent TRACKSPEED values=-5,1e1\nAgent TRACKSPEED values=abc,1\n"
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n",
             {},
             {},
             [](Tracera&, const Result& r) {
               EXPECT_TRUE(r.out.contains("the box took '-5' as '5'")) << r.out.toStdString();
               // The program went on to its last line and measured it.
               EXPECT_TRUE(r.out.contains("line 4: ScanCircle measured")) << r.out.toStdString();
             }},
        // The shipped example, its speeds typed with the user's decimal comma.
        RunCase{"ExampleUnderADecimalComma",
             {"program", ExampleProgram(), "--quiet"},
             0,
             "",
             {},
             {"LC_ALL=de_DE.UTF-8"},
             {},
             [](Tracera&, const Result& r) { EXPECT_TRUE(r.out.contains("TrackSpeed")) << r.out.toStdString(); }},
        // With "--report -" standard output is the JSON alone.
        RunCase{"ProgramReportOnStandardOutput",
             {"program", "p.prog", "--report", "-"},
             0,
             "",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n",
             {},
             {},
             [](Tracera&, const Result& r) {
               QJsonParseError error{};
               QJsonDocument::fromJson(r.out.toUtf8(), &error);
               EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
               EXPECT_TRUE(r.err.contains("line")) << r.err.toStdString();  // the table went to standard error
             }},
        // An output never replaces the program, the store or a point file.
        RunCase{"ReportOverTheProgram",
             {"program", "p.prog", "--report", "p.prog"},
             2,
             "p.prog",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n",
             {},
             {},
             [](Tracera& t, const Result&) {
               EXPECT_EQ(ReadAll(t.Path("p.prog")), QByteArray("ScanCircle INT,PA,4,10,20,0,25,0,0\n"));
             }},
        RunCase{"ReportOverTheRegistryStore",
             {"program", "p.prog", "--report", "tracera-work/registry.ini"},
             2,
             "registry.ini",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n"},
        RunCase{"TranscriptOverAPointFile",
             {"program", "p.prog", "--transcript", "tracera-work/tmp/tmpScanData.csv"},
             2,
             "tmpScanData.csv",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n"},
        // A program honours --transcript: every command's requests.
        RunCase{"ProgramTranscript",
             {"program", "p.prog", "--transcript", "run.jsonl", "--quiet"},
             0,
             "",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\nScanCircle EXT,PS,0.5,60,20,0,20,0,0\n",
             {},
             {},
             [](Tracera& t, const Result&) {
               const QByteArray transcript = ReadAll(t.Path("run.jsonl"));
               EXPECT_EQ(transcript.count("[\"AL\"]"), 2) << transcript.toStdString();
             }},
        // ... and refuses by name what it cannot do.
        RunCase{"ProgramRefusesPlot", {"program", "p.prog", "--plot", "a.png"}, 2, "--plot draws the plot of one scan",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n"},
        RunCase{"ProgramRefusesValues", {"program", "p.prog", "--values", "1,2"}, 2, "values=V1,V2",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\n"},
        RunCase{"RunRefusesStopOnError", {"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--stop-on-error"}, 2,
             "--stop-on-error is for 'program'"},
        // A scan that refuses its instruction after the settings queries says so.
        // Refusals that come from geometry or units say what to change.
        RunCase{"LineAlongTheWorkingPlanesNormal", {"run", "ScanLine", "PS,0.5,85,130,0,85,130,50,-Y"}, 1,
             "the working plane is XY; choose another with --plane"},
        RunCase{"LineCutoffBelowTwoSpacings", {"run", "ScanLine", "PX,0.5,85,130,0,135,130,0,-Y,RWC,0.8"}, 1,
             "the cutoff 0.8 against twice the spacing 1"},
        RunCase{"MillimetresUnderInches", {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", "--inches"}, 1,
             "the instruction's lengths are read as inches"},
        // Sizes whose points or memory have no bound are refused up front.
        RunCase{"CylinderOfAnUnknownPacing", {"run", "ScanCylinder", "INT,PQ,2,4,10,80,-35,0,0,1,30,30,0"}, 1, "PQ"},
        RunCase{"SphereOfNoRows", {"run", "ScanSphere", "EXT,0.5,0,110,80,0,0,0,1,25,0"}, 1, "tracera:"},
        RunCase{"CircularPlaneOfAnUnknownPacing", {"run", "ScanCircPlane", "PA,2,1,260,140,5,0,0,1,30,20"}, 1, "tracera:"},
        RunCase{"SphereOfAMillionMillionRows", {"run", "ScanSphere", "EXT,0.5,1e9,110,80,0,0,0,1,25,0"}, 1, "tracera:"},
        // The user's installation is read as the agent reads it.
        RunCase{"QuotedTemporaryFolder",
             {"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--install", "inst", "--quiet"},
             0,
             "",
             {},
             {},
             QuotedInstallation},
        RunCase{"TemporaryFolderPathBeyondTheRegistry",
             {"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--work", LongWorkFolder()},
             3,
             "registry values hold at most 254 bytes"},
        // Fault rules name any mnemonic, digits included.
        RunCase{"FailureOfAFitWithADigit", {"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--fail", "B2", "--quiet"}, 0,
             ""},
        // An instruction that starts with "-" is an instruction, not an option.
        RunCase{"NegativeFirstField",
             {"run", "ScanSegment", "-0.5,AM X205,Y9.3,Z0"},
             1,
             "",
             {},
             {},
             {},
             [](Tracera&, const Result& r) { EXPECT_FALSE(r.err.contains("unknown option")) << r.err.toStdString(); }},
        RunCase{"UnknownOptionPointsAtTheDoubleDash", {"run", "ScanSegment", "--0.5"}, 2, "after \"--\""},
        // Cut short, the report keeps what the instruction asked for.
        RunCase{"ReportAfterATimeout",
             {"run", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0", "--hang", "CQ", "--timeout", "2", "--report",
              "r.json"},
             4,
             "within 2 s",
             {},
             {},
             {},
             [](Tracera& t, const Result&) {
               const QByteArray json = ReadAll(t.Path("r.json"));
               EXPECT_FALSE(json.contains("not one the scan accepts")) << json.toStdString();
               EXPECT_FALSE(json.contains("has no line")) << json.toStdString();
               EXPECT_TRUE(json.contains("\"nominal\"")) << json.toStdString();
             }},
        // A request hung at one line does not hold the next one up.
        RunCase{"HungRequestLeavesTheQueue",
             {"program", "p.prog", "--hang", "CQ", "--timeout", "3"},
             1,
             "",
             "ScanCircle INT,PA,4,10,20,0,25,0,0\nScanLine PX,0.5,85,130,0,135,130,0,-Y\n",
             {},
             {},
             [](Tracera&, const Result& r) {
               EXPECT_TRUE(r.out.contains("line 1: ScanCircle timeout")) << r.out.toStdString();
               EXPECT_TRUE(r.out.contains("line 2: ScanLine measured")) << r.out.toStdString();
             }}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// --- Two runs, one work folder ---------------------------------------------------------------

TEST(WorkFolderHold, ASecondRunIsRefusedAtOnceNamingTheFirst) {
  Tracera t;
  QProcess first;
  t.Prepare(first);
  first.start(QStringLiteral(TRACERA_BINARY), {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", "--latency", "100"});
  ASSERT_TRUE(first.waitForStarted());
  for (int i = 0; i < 300 && !first.readAllStandardOutput().contains("machine:"); ++i) first.waitForReadyRead(100);
  const Result second = t.Run({"run", "ScanLine", "PX,0.5,85,130,0,135,130,0,-Y"}, 60000);
  EXPECT_EQ(second.exitCode, 3) << second.err.toStdString();
  EXPECT_TRUE(second.err.contains(QString("in use by another run of tracera (process %1)").arg(first.processId())))
      << second.err.toStdString();
  const Result done = Tracera::Finish(first, 120000);
  EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
  // The first run's figures are its own: the bore of diameter 25.
  EXPECT_TRUE(done.out.contains("diameter 25.00")) << done.out.toStdString();
  // Once it has ended, the folder is free again.
  EXPECT_EQ(t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--quiet"}).exitCode, 0);
}

// --- Signals during a program ----------------------------------------------------------------

TEST(ProgramStopSignal, EndsTheLineAndWritesTableAndReport) {
  Tracera t;
  WriteFile(t.Path("p.prog"),
            "ScanCircle INT,PA,4,10,20,0,25,0,0\nScanCircle INT,PA,1,10,20,0,25,0,0,UND,15\n"
            "ScanCircle INT,PA,4,10,20,0,25,0,0\n");
  QProcess p;
  t.Prepare(p);
  p.start(QStringLiteral(TRACERA_BINARY), {"program", "p.prog", "--latency", "200", "--report", "p.json"});
  ASSERT_TRUE(p.waitForStarted());
  QByteArray out;
  for (int i = 0; i < 600 && !out.contains("line 1:"); ++i) {
    p.waitForReadyRead(100);
    out += p.readAllStandardOutput();
  }
  QThread::msleep(1000);
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  Result r = Tracera::Finish(p, 60000);
  r.out.prepend(QString::fromLocal8Bit(out));
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("interrupted")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("the program stops at line 2")) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("stopped")) << r.out.toStdString();
  const QJsonObject report = QJsonDocument::fromJson(ReadAll(t.Path("p.json"))).object();
  EXPECT_EQ(report["commands"].toArray().size(), 2) << ReadAll(t.Path("p.json")).toStdString();
}

// --- Random instructions of every scan -------------------------------------------------------

// A program per scan class of plausible and hostile instructions: every line
// ends with a status, the program with 0 or 1, and no sanitizer speaks.
TEST(RandomInstructions, EveryScanClassEndsEveryLine) {
  struct Shape {
    const char* className;
    QStringList fields;
  };
  const std::vector<Shape> shapes = {
      {"ScanCircle", {"INT", "PA", "30", "10", "20", "0", "25", "0", "0", "UND", "15", "SIG", "P2"}},
      {"ScanCircle3D", {"INT", "PA", "20", "250", "75", "5", "0", "-0.6", "0.8", "20", "0"}},
      {"ScanCircPlane", {"PS", "2", "2", "260", "140", "5", "0", "0", "1", "36", "12"}},
      {"ScanCone", {"EXT", "PA", "20", "3", "110", "20", "-18", "0", "0", "1", "29", "21", "16", "0"}},
      {"ScanCylinder", {"INT", "PA", "20", "3", "10", "80", "-35", "0", "0", "1", "30", "30", "0", "UND", "15"}},
      {"ScanEllipse", {"INT", "PA", "20", "160", "20", "0", "15", "10", "0"}},
      {"ScanLine", {"PX", "2", "85", "130", "0", "135", "130", "0", "-Y", "RWC", "2.5"}},
      {"ScanPlane", {"PS", "5", "3", "142", "62", "0", "0", "0", "1", "178", "62", "0", "142", "98", "0"}},
      {"ScanSegment", {"0.5", "AM X205", "Y9.3", "Z0"}},
      {"ScanSphere", {"EXT", "2", "2", "110", "80", "0", "0", "0", "1", "25", "0", "UND", "15"}},
      {"ScanUnknown", {"C1", "S", "+X", "1", "200", "10", "0", "0", "-1", "0", "210", "10", "0", "False", "USER"}},
  };
  const QStringList tokens = {"INT", "EXT", "PA", "PS", "PX", "UND", "SIG", "RWC", "P2", "P", "1", "-1", "0", "0.5",
                              "2", "25", "360", "1e309", "-1e309", "1e-320", "nan", "inf", "15", "abc", "", "1e9",
                              "99999999999", "-0", "0x10", "\xc3\xa4", "%s%n", "\\", "3e38", "-Y", "+Z", "AM X1"};
  QRandomGenerator random(20261214);
  for (const Shape& shape : shapes) {
    QByteArray program;
    for (int i = 0; i < 22; ++i) {
      QStringList fields;
      const int count = int(shape.fields.size()) - 2 + int(random.bounded(5));
      for (int f = 0; f < count; ++f)
        fields << (f < shape.fields.size() && random.bounded(3) != 0 ? shape.fields[f]
                                                                     : tokens[random.bounded(tokens.size())]);
      program += QString("%1 \"%2\"\n").arg(shape.className, fields.join(',')).toUtf8();
    }
    Tracera t;
    WriteFile(t.Path("p.prog"), program);
    const Result r = t.Run({"program", "p.prog", "--quiet", "--timeout", "30", "--report", "p.json"}, 600000);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << shape.className << " -> " << r.exitCode << "\n"
                                                    << program.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Sanitizer") || r.err.contains("runtime error:")) << r.err.toStdString();
    const QJsonArray commands = QJsonDocument::fromJson(ReadAll(t.Path("p.json"))).object()["commands"].toArray();
    EXPECT_EQ(commands.size(), 22) << shape.className;
    for (const QJsonValue& c : commands)
      EXPECT_NE(c.toObject()["status"].toString().toStdString(), "timeout")
          << shape.className << ": " << c.toObject()["instruction"].toString().toStdString();
  }
}

}  // namespace
