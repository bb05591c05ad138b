// The command line under bad input, faults and hostile files: each case is
// run as a user would run it, and its exit status, its message and the
// files it must leave alone are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The instruction most reproductions share. Cases that need other fields spell out their own
// instruction in place.
const QString kBore = "INT,PA,1,10,20,0,25,0,0";

using apps_test::WriteFile;

// Creates a named pipe with read and write access for the owner alone. Returns true only when
// mkfifo succeeded, so a setUp can ASSERT on it before the run opens the path.
bool MakeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }
// Creates a symbolic link named link that points at target. Like MakeFifo it reports whether the
// system call succeeded; symlink fails when link already names something.
bool MakeLink(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// --- A table of reproductions ----------------------------------------------------

struct Reproduction {
  const char* name;
  QStringList args;
  // Expected exit status. In this table, 2 goes with a rejected option, 3 with a refused file or
  // folder, 1 with a run that measured nothing usable, and 4 with a timeout.
  int exitCode;
  // Matched as a substring, so the text may be only part of a longer line of the binary's.
  const char* message;                      // in standard error
  // Checked against standard output only. A nullptr skips the check.
  const char* notInOut = nullptr;           // must not be reported
  // Runs inside the case's own Tracera before the binary starts. An ASSERT failing in it returns
  // from the lambda only, so the run still takes place and the test reports both.
  std::function<void(Tracera&)> setUp = {};  // files laid out before the run
  // Runs after every status and message check. An empty function checks no files.
  std::function<void(Tracera&)> check = {};  // files checked after it
  // Extra NAME=VALUE entries for the child's environment, handed to RunWith with the arguments.
  QStringList environment = {};
};

// Parameterised fixture with no state of its own: each Reproduction in the table becomes one test
// instance.
class TraceraReproduction : public testing::TestWithParam<Reproduction> {};

// Each case builds its own Tracera, so the files laid out by one case are never seen by another.
TEST_P(TraceraReproduction, EndsWithItsStatusAndMessage) {
  const Reproduction& c = GetParam();
  Tracera t;
  // Set-up comes first so that FIFOs, links or an earlier work folder already exist when the
  // binary starts.
  if (c.setUp) c.setUp(t);
  const Result r = t.RunWith(c.args, c.environment, 60000);
  // Both outputs are streamed into the failure message, so a wrong status shows what the binary
  // printed.
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
  // The expected message must appear in standard error, never only in standard output.
  EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  if (c.notInOut != nullptr) {
    EXPECT_FALSE(r.out.contains(c.notInOut)) << r.out.toStdString();
  }
  // Every case, including those that end with status 0, must leave no sanitizer report. Such a
  // report may appear without changing the exit status, so the status check alone would not catch
  // it.
  EXPECT_FALSE(r.err.contains("Sanitizer")) << r.err.toStdString();
  // The file check comes last, after the run has ended and closed its files.
  if (c.check) c.check(t);
}

// A first run leaves a work folder whose point files exist.
void FirstRun(Tracera& t) { ASSERT_EQ(t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--quiet"}).exitCode, 0); }

// Check shared by the cases whose filtered result is refused. The filtered point file must read
// back empty, and the transcript in run.jsonl must hold neither a lone CB command nor any command
// whose text begins with "BM ".
void FilteredFileEmptyAndNothingPosted(Tracera& t) {
  EXPECT_EQ(ReadAll(t.Path("tracera-work/tmp/tmpFltrData.csv")), QByteArray());
  // The path run.jsonl is the one each case using this check passes to --transcript.
  const QByteArray transcript = ReadAll(t.Path("run.jsonl"));
  EXPECT_FALSE(transcript.contains("[\"CB\"]")) << transcript.toStdString();
  // Matches a BM command whatever arguments follow it.
  EXPECT_FALSE(transcript.contains("\"BM ")) << transcript.toStdString();
  // The settings are restored all the same.
  EXPECT_TRUE(transcript.trimmed().endsWith("[\"K1 0.05\"]")) << transcript.right(200).toStdString();
}

// The name lambda at the end turns each case's name field into the test's name, so names must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceraReproduction,
    testing::Values(
        // A number beyond a Double ends the command cleanly.
        Reproduction{"FieldBeyondADouble", {"run", "ScanCircle", "INT,PA,1,1e309,20,0,25,0,0"}, 1,
                     "did not accept the instruction"},
        // Reads that never end or never start.
        Reproduction{"SceneFromADevice", {"run", "ScanCircle", kBore, "--scene", "/dev/zero"}, 3,
                     "scene /dev/zero: not a regular file"},
        Reproduction{"SceneFromAFifo", {"run", "ScanCircle", kBore, "--scene", "fifo"}, 3,
                     "scene fifo: not a regular file", nullptr,
                     [](Tracera& t) { ASSERT_TRUE(MakeFifo(t.Path("fifo"))); }},
        Reproduction{"RegistryStoreFromADevice", {"run", "ScanCircle", kBore}, 3,
                     "cannot read the registry store /dev/zero: not a regular file", nullptr, {}, {},
                     {"TRACERA_REGISTRY_FILE=/dev/zero"}},
        Reproduction{"NegativeLatency", {"run", "ScanCircle", kBore, "--latency", "-1"}, 2,
                     "--latency -1: latencyMs: a time of at least 0 is expected"},
        Reproduction{"TimeoutBeyondAWeek", {"run", "ScanCircle", kBore, "--timeout", "1e10"}, 2,
                     "--timeout needs a number of seconds above 0 and at most"},
        // Options take the ranges of their scene keys.
        Reproduction{"ProbeOfNoSize", {"run", "ScanCircle", kBore, "--probe-diameter", "0"}, 2,
                     "--probe-diameter 0: probeDiameter: a number greater than 0 is expected"},
        Reproduction{"SpeedsOfZero", {"run", "ScanCircle", kBore, "--speeds", "0,0"}, 2,
                     "--speeds 0,0: settings.KS[0]: a number greater than 0"},
        Reproduction{"NegativeDecimals", {"run", "ScanCircle", kBore, "--decimals", "-5"}, 2,
                     "--decimals -5: decimals: two counts"},
        Reproduction{"NegativeSeed", {"run", "ScanCircle", kBore, "--seed", "-1"}, 2,
                     "--seed -1: seed: a number of at least 0"},
        Reproduction{"LanguageBeyondALong", {"run", "ScanCircle", kBore, "--language", "99999999999"}, 2,
                     "--language 99999999999: language: a whole number is expected"},
        // Faults that would match no command.
        Reproduction{"FaultAtNoIndex", {"run", "ScanCircle", kBore, "--fail", "#abc"}, 2, "#N counts the commands from 1"},
        Reproduction{"FaultAtIndexZero", {"run", "ScanCircle", kBore, "--fail", "#0"}, 2, "#N counts the commands from 1"},
        Reproduction{"FaultOfABlank", {"run", "ScanCircle", kBore, "--fail", " "}, 2,
                     "a command text starts with its mnemonic"},
        Reproduction{"HangOfLowerCase", {"run", "ScanCircle", kBore, "--hang", "cq"}, 2,
                     "a command text starts with its mnemonic"},
        // Outputs never go through a device, a FIFO or a link, nor over the run's own files.
        Reproduction{"TranscriptOnADevice", {"run", "ScanCircle", kBore, "--transcript", "/dev/null"}, 2,
                     "--transcript /dev/null: a device stands there"},
        Reproduction{"TranscriptOnAFifo", {"run", "ScanCircle", kBore, "--transcript", "fifo"}, 2,
                     "--transcript fifo: a FIFO stands there", nullptr,
                     [](Tracera& t) { ASSERT_TRUE(MakeFifo(t.Path("fifo"))); }},
        Reproduction{"PlotThroughALink", {"run", "ScanCircle", kBore, "--plot", "p.png"}, 2,
                     "--plot p.png: a symbolic link stands there", nullptr,
                     [](Tracera& t) {
                       // The target gets known content, so the check can show the link was not
                       // written through.
                       WriteFile(t.Path("target"), "keep");
                       // p.png is the link itself. The run must refuse it rather than replace or
                       // follow it.
                       ASSERT_TRUE(MakeLink(t.Path("target"), t.Path("p.png")));
                     },
                     [](Tracera& t) { EXPECT_EQ(ReadAll(t.Path("target")), "keep"); }},
        Reproduction{"TranscriptOverAPointFile",
                     {"run", "ScanCircle", kBore, "--transcript", "tracera-work/tmp/tmpScanData.csv"}, 2,
                     "names a file of the run", nullptr, FirstRun,
                     [](Tracera& t) { EXPECT_TRUE(ReadAll(t.Path("tracera-work/tmp/tmpScanData.csv")).startsWith(" ")); }},
        Reproduction{"TranscriptAndPlotOnOneFile",
                     {"run", "ScanCircle", kBore, "--transcript", "same.svg", "--plot", "./same.svg"}, 2,
                     "--transcript and --plot name the same file"},
        Reproduction{"TwoOutputsOnStandardOutput",
                     {"run", "ScanCircle", kBore, "--transcript", "-", "--report", "-"}, 2,
                     "--transcript and --report both write to standard output"},
        Reproduction{"ReportOnADevice", {"run", "ScanCircle", kBore, "--report", "/dev/null"}, 2,
                     "--report /dev/null: a device stands there"},
        // The work folder is tracera's own.
        Reproduction{"WorkFolderThatIsNotTraceras", {"run", "ScanCircle", kBore, "--work", "."}, 3,
                     "is not a tracera work folder", nullptr,
                     [](Tracera& t) { WriteFile(t.Path("registry.ini"), "[Common]\nmine=1\n"); },
                     [](Tracera& t) {
                       // The foreign registry.ini must come back byte for byte as it was written.
                       EXPECT_EQ(ReadAll(t.Path("registry.ini")), "[Common]\nmine=1\n");
                       // No Bin entry may appear inside the folder that was refused.
                       EXPECT_FALSE(QFile::exists(t.Path("Bin")));
                     }},
        Reproduction{"LinkedTemporaryFolder", {"run", "ScanCircle", kBore}, 3, "not a folder of its own",
                     nullptr,
                     [](Tracera& t) {
                       // The first run creates tracera-work with its tmp folder. The steps below
                       // swap that tmp for a link.
                       FirstRun(t);
                       // The real tmp has to go first, since symlink fails on a path that already
                       // exists.
                       ASSERT_TRUE(QDir(t.Path("tracera-work/tmp")).removeRecursively());
                       // elsewhere is made world-writable and sticky by the chmod after this, then
                       // becomes the target of the link.
                       ASSERT_TRUE(QDir().mkdir(t.Path("elsewhere")));
                       ::chmod(QFile::encodeName(t.Path("elsewhere")).constData(), 01777);
                       // tmp now points outside the work folder, at a folder anyone may write to.
                       ASSERT_TRUE(MakeLink(t.Path("elsewhere"), t.Path("tracera-work/tmp")));
                     },
                     [](Tracera& t) {
                       // Zero-initialised, and the ASSERT below stops the check if stat fails.
                       struct stat st {};
                       ASSERT_EQ(::stat(QFile::encodeName(t.Path("elsewhere")).constData(), &st), 0);
                       // Masking with 07777 keeps the permission, setuid, setgid and sticky bits
                       // and drops the file type. The expected 01777 is the mode set in setUp, so
                       // the run did not change it.
                       EXPECT_EQ(st.st_mode & 07777, 01777u);
                       // Nothing was created inside the linked folder.
                       EXPECT_TRUE(QDir(t.Path("elsewhere")).isEmpty());
                     }},
        Reproduction{"LineBreakInTheWorkFolder", {"run", "ScanCircle", kBore, "--work", "a\n[Common]\nx=1"}, 3,
                     "holds a control character", nullptr, {},
                     [](Tracera& t) { EXPECT_TRUE(QDir(t.Dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()); }},
        // Dialog values: what the box holds is what is sent.
        Reproduction{"NegativeSpeeds", {"run", "Agent", "TRACKSPEED", "--values", "-5,-6"}, 2,
                     "the box took '-5' as '5'", "instruction saved: TrackSpeed"},
        Reproduction{"SpeedInExponentForm", {"run", "Agent", "TRACKSPEED", "--values", "1e1,2"}, 2,
                     "the box took '1e1' as '11'", "instruction saved: TrackSpeed"},
        // Results that are no measurement are not posted, and the run says so.
        Reproduction{"SigmaCodeWithoutMultiple",
                     {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15,SIG,P", "--transcript", "run.jsonl"}, 1,
                     "SIG P has no usable multiple", "filtered centre", FirstRun, FilteredFileEmptyAndNothingPosted},
        Reproduction{"SigmaCodeBeyondAnInteger",
                     {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15,SIG,P1e9", "--transcript", "run.jsonl"},
                     1, "SIG P1e9 has no usable multiple", "filtered centre", FirstRun,
                     FilteredFileEmptyAndNothingPosted},
        Reproduction{"FailedFitBeforeTheFilter",
                     {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15", "--fail", "BC", "--transcript", "run.jsonl"},
                     1, "the controller refused 'BC'", "filtered centre", FirstRun, FilteredFileEmptyAndNothingPosted},
        Reproduction{"DeflectionFault", {"run", "ScanCircle", kBore, "--deflection-status", "2"}, 1,
                     "cut short by a deflection fault"},
        // A refused query of the settings to be restored ends the scan before the pass.
        Reproduction{"FailedSettingsQuery", {"run", "ScanCircle", kBore, "--fail", "AL"}, 1,
                     "the scan ended early: the controller refused 'AL' (s0 = 1)", "points collected: 1"},
        Reproduction{"TooFewPointsForACircle", {"run", "ScanCircle", "INT,PA,50,10,20,0,25,0,60"}, 1,
                     "too few points for a circle"},
        Reproduction{"FilteredCircleAtTheTimeout",
                     {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15", "--hang", "CB", "--timeout", "3"},
                     4, "not told that the command finished within 3 s", "filtered centre", FirstRun}),
    [](const testing::TestParamInfo<Reproduction>& info) { return std::string(info.param.name); });

// --- What the report says of the options --------------------------------------------

struct NoteCase {
  // Test name suffix, produced by the name lambda after the table.
  const char* name;
  // Passed as the only argument after run ScanCircle. The note reports what became of the options
  // inside it.
  QString instruction;
  // Checked per case. All five cases here expect 0: an option that goes unused or is lowered does
  // not fail the run.
  int exitCode;
  // Looked for in standard output, unlike Reproduction::message, which is looked for in standard
  // error.
  const char* note;
};

// Stateless fixture, with one instance per NoteCase.
class TraceraOptionNote : public testing::TestWithParam<NoteCase> {};

TEST_P(TraceraOptionNote, SaysWhatBecameOfTheOptions) {
  const NoteCase& c = GetParam();
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", c.instruction});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
  // A substring match, so the note may sit inside a longer report line.
  EXPECT_TRUE(r.out.contains(c.note)) << r.out.toStdString();
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceraOptionNote,
    testing::Values(
        NoteCase{"CutoffTheFilterLacks", "INT,PA,1,10,20,0,25,0,0,UND,16", 0,
                 "UND 16 was not used: the filter's cutoffs are 15, 50, 150 and 500"},
        NoteCase{"CutoffOfText", "INT,PA,1,10,20,0,25,0,0,UND,abc", 0, "UND abc was not used"},
        NoteCase{"CutoffLowered", "INT,PA,1,10,20,0,25,0,0,UND,1e9", 0,
                 "UND 1e+09 was lowered to 50: 360 points per revolution carry no more"},
        NoteCase{"OptionsInAnUnreadPosition", "INT,PA,1,10,20,0,25,0,0,UND,15,SIG", 0,
                 "not read by the scan: fields 9 to 11"},
        NoteCase{"KeywordOutOfPlace", "INT,PA,1,10,20,0,25,0,0,SIG,P2,UND,15", 0,
                 "not read by the scan: fields 9 and 10 ('SIG', 'P2')"}),
    [](const testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// --- Dialogs nobody watches ----------------------------------------------------------

TEST(TraceraHeadless, DecimalCommaLocaleSendsTheValueAsked) {
  Tracera t;
  // LC_ALL selects a German locale, whose decimal separator is a comma. The value is still given
  // as 12.5 with a point.
  const Result r = t.RunWith({"run", "Agent", "TRACKSPEED", "--values", "12.5,6"}, {"LC_ALL=de_DE.UTF-8"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // The controller's reply shows 12.5 reached it unchanged, neither misread nor rounded under the
  // comma locale.
  EXPECT_TRUE(r.out.contains("controller now: KS 12.5, 6 mm/s")) << r.out.toStdString();
}

TEST(TraceraHeadless, AMessageBoxIsAnsweredAndReported) {
  Tracera t;
  // A lone separator is what the box can hold, but no number for the instruction.
  const Result r = t.Run({"run", "Agent", "TRACKTARGETZONE", "--values", "."}, 60000);
  // Status 1: the run ends without a result because no instruction was saved.
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
  // The headless run writes each message box it meets to standard error, by title.
  EXPECT_TRUE(r.err.contains("message box \"User Information\"")) << r.err.toStdString();
  // Writes the button pressed to answer it, so a box does not leave the run waiting.
  EXPECT_TRUE(r.err.contains("-> OK pressed")) << r.err.toStdString();
  // "none" in the report confirms that nothing was saved from the lone separator.
  EXPECT_TRUE(r.out.contains("instruction saved: none")) << r.out.toStdString();
}

// --- The work folder -----------------------------------------------------------------

TEST(TraceraWorkFolder, ANewOrEmptyFolderBecomesAWorkFolderKeepingModes) {
  Tracera t;
  // mkpath makes empty and empty/tmp together. The chmod and the removal that follow leave empty
  // with no tmp in it.
  ASSERT_TRUE(QDir().mkpath(t.Path("empty/tmp")));
  ::chmod(QFile::encodeName(t.Path("empty/tmp")).constData(), 01777);
  // An empty folder is taken; its existing tmp keeps its mode.
  QDir(t.Path("empty/tmp")).removeRecursively();
  // mkpath on a path that already exists still returns true.
  ASSERT_TRUE(QDir().mkpath(t.Path("empty")));
  // The first run on the empty folder turns it into a work folder.
  Result r = t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--work", "empty", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The marker file is what later runs look for to accept the folder as a work folder.
  EXPECT_TRUE(QFile::exists(t.Path("empty/.tracera-work")));
  // A marked folder with a shared tmp: used, its mode left alone.
  ::chmod(QFile::encodeName(t.Path("empty/tmp")).constData(), 01777);
  // The second run reuses the marked folder, whose tmp was set to 01777 just before.
  r = t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--work", "empty", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(t.Path("empty/tmp")).constData(), &st), 0);
  // The mode set before the second run survived it: an existing tmp keeps its mode.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST(TraceraWorkFolder, ALinkAtTheRegistryStoreIsReplacedNotFollowed) {
  Tracera t;
  // FirstRun creates tracera-work and its registry.ini store.
  FirstRun(t);
  WriteFile(t.Path("victim"), "untouched");
  // The real store must be removed before a link can take its name.
  ASSERT_TRUE(QFile::remove(t.Path("tracera-work/registry.ini")));
  // registry.ini now points at victim, outside the work folder.
  ASSERT_TRUE(MakeLink(t.Path("victim"), t.Path("tracera-work/registry.ini")));
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // victim keeps its text, so the store was not written through the link.
  EXPECT_EQ(ReadAll(t.Path("victim")), "untouched");
  // After the run the store is a file of its own, no longer the link.
  EXPECT_FALSE(QFileInfo(t.Path("tracera-work/registry.ini")).isSymLink());
}

// --- Outputs -------------------------------------------------------------------------

TEST(TraceraOutputs, ADashWritesTheTranscriptToStandardOutput) {
  Tracera t;
  // A dash as the transcript path sends the transcript to standard output.
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--quiet", "--transcript", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // Each command is one JSON array on its own line. AL must be followed directly by CL.
  EXPECT_TRUE(r.out.contains("[\"AL\"]\n[\"CL\"]\n")) << r.out.toStdString();
}

TEST(TraceraOutputs, AnExistingRegularFileIsReplaced) {
  Tracera t;
  // Stale content is written first so the replacement can be seen.
  WriteFile(t.Path("run.jsonl"), "old");
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,4,10,20,0,25,0,0", "--quiet", "--transcript", "run.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The file starts with the run's first command. Had the run appended, it would start with "old".
  EXPECT_TRUE(ReadAll(t.Path("run.jsonl")).startsWith("[\"AL\"]"));
}

// --- Signals and a closed standard output -------------------------------------------------

class TraceraStopSignal : public testing::TestWithParam<int> {};

// Starts the binary through its own QProcess instead of Tracera::Run, so a signal can be sent
// while the scan is still running.
TEST_P(TraceraStopSignal, EndsTheScanWritesTheTranscriptAndExitsWithTheSignal) {
  Tracera t;
  QProcess p;
  t.Prepare(p);
  // A latency of 200 ms per command keeps the scan running long enough for the signal below to
  // arrive in the middle of it.
  p.start(QStringLiteral(TRACERA_BINARY),
          {"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15", "--latency", "200", "--transcript", "run.jsonl"});
  ASSERT_TRUE(p.waitForStarted());
  // Wait until the scan is under way (its header is out), then stop it.
  for (int i = 0; i < 300 && !p.readAllStandardOutput().contains("machine:"); ++i) p.waitForReadyRead(100);
  // A further 1.5 s puts the scan past its header and into its commands before the signal.
  QThread::msleep(1500);
  ::kill(static_cast<pid_t>(p.processId()), GetParam());
  // Waits for the signalled child to end and collects its status and both outputs.
  const Result r = Tracera::Finish(p, 60000);
  // Follows the convention of 128 plus the signal number: SIGINT (2) gives 130 and SIGTERM (15)
  // gives 143.
  EXPECT_EQ(r.exitCode, 128 + GetParam()) << r.err.toStdString();
  // The message names which of the two signals stopped the run.
  EXPECT_TRUE(r.err.contains(GetParam() == SIGINT ? "interrupted" : "terminated")) << r.err.toStdString();
  const QByteArray transcript = ReadAll(t.Path("run.jsonl"));
  // The transcript was written despite the signal and starts with the first command.
  EXPECT_TRUE(transcript.startsWith("[\"AL\"]")) << transcript.toStdString();
  // The abort closed the files: nothing is left half written.
  EXPECT_NE(ReadAll(t.Path("tracera-work/tmp/tmpFltrData.csv")), QByteArray());
}

// One instance per stop signal, named Interrupt or Terminate.
INSTANTIATE_TEST_SUITE_P(Signals, TraceraStopSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST(TraceraClosedOutput, AReaderThatStopsEarlyEndsTheRunQuietly) {
  Tracera t;
  QProcess p;
  t.Prepare(p);
  p.start("/bin/bash", {"-c", QString("'%1' run ScanCircle INT,PA,2,10,20,0,25,0,0 | head -1; exit ${PIPESTATUS[0]}")
                                   .arg(TRACERA_BINARY)});
  // bash pipes the binary's output into head -1, which exits after one line and closes the pipe.
  // exit ${PIPESTATUS[0]} makes bash's status the binary's own rather than head's. The wait is
  // 120000 ms.
  ASSERT_TRUE(p.waitForFinished(120000));
  // Status 0: the closed pipe did not turn the run into a failure.
  EXPECT_EQ(p.exitCode(), 0);
  // Only the single line head let through reaches this test.
  EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith("AgentTracera.ScanCircle"));
  // The scan ran to its end all the same.
  EXPECT_TRUE(ReadAll(t.Path("tracera-work/tmp/tmpScanData.csv")).startsWith(" "));
  // Standard error carries no message with the program's prefix, so the closed pipe went
  // unreported.
  EXPECT_FALSE(QString::fromLocal8Bit(p.readAllStandardError()).contains("tracera:"));
}

// --- Random instructions ------------------------------------------------------------------

// Two hundred instructions of plausible and hostile tokens: none may end in
// another status than 0 (measured) or 1 (no result), nor in a sanitizer
// report. One random sequence, run in four quarters (each its own test, so
// that the shards of the suite share the 200 processes); every quarter draws
// the whole sequence up to its end, so the instructions are the same
// whatever runs.
class TraceraRandomInstructions : public testing::TestWithParam<int> {};

TEST_P(TraceraRandomInstructions, EndWithZeroOrOneAndNoSanitizerReport) {
  // 200 instructions split into four quarters of 50.
  constexpr int kInstructions = 200, kQuarter = kInstructions / 4;
  // For example, parameter 2 runs instructions 100 to 149.
  const int from = GetParam() * kQuarter, to = from + kQuarter;
  // Valid fields mixed with out-of-range and tiny numbers, non-numbers, empty and blank text, a
  // comma inside a token, format directives, quote and backslash characters and a non-ASCII byte
  // pair.
  const QStringList tokens = {"INT", "EXT", "int", "PA", "PS", "UND", "SIG", "P2", "N3", "P", "Pabc", "P1e9",
                              "1", "-1", "0", "0.5", "2", "10", "20", "25", "360", "-360", "1e309", "-1e309",
                              "1e-320", "nan", "inf", "15", "50", "500", "16", "abc", "", " ", "99999999999",
                              "1e6", "-0", "0x10", "1,5", "\xc3\xa4", "%s%n", "\"", "\\", "3e38", "7.5E-3"};
  // A fixed seed, so every quarter and every rerun draws the same sequence.
  QRandomGenerator random(20261213);
  // One Tracera serves all 50 runs of the quarter.
  Tracera t;
  // The loop counts from 0 rather than from, so the generator also steps through the earlier
  // quarters' draws.
  for (int i = 0; i < to; ++i) {
    QStringList fields;
    // bounded(7) yields 0 to 6, so an instruction has 8 to 14 fields.
    const int count = 8 + static_cast<int>(random.bounded(7));
    for (int f = 0; f < count; ++f) {
      // Mostly the shape of a circle instruction, with hostile tokens mixed in.
      static const char* shape[] = {"INT", "PA", "30", "10", "20", "0", "25", "0", "0", "UND", "15", "SIG", "P2"};
      // Each of the first 13 fields keeps its shape token two times in three: bounded(3) gives 0,
      // 1 or 2, and only 0 draws a random token. Fields from the fourteenth on are always random,
      // and for them bounded(3) is not even called.
      fields << (f < 13 && random.bounded(3) != 0 ? QString(shape[f]) : tokens[random.bounded(tokens.size())]);
    }
    // Joined with commas, so a token such as "1,5" splits into two fields.
    const QString instruction = fields.join(',');
    // Skipped only after the fields are drawn, which keeps the sequence identical across quarters.
    if (i < from) continue;
    // "--": an instruction may start with a minus sign.
    const Result r = t.Run({"run", "ScanCircle", "--quiet", "--latency", "0", "--", instruction}, 60000);
    // The instruction and its status go into the message so a failing case can be rerun by hand.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << instruction.toStdString() << " -> " << r.exitCode << "\n"
                                                    << r.err.toStdString();
    // Also catches lines containing "runtime error:", which the undefined-behaviour checker prints
    // without naming a sanitizer.
    EXPECT_FALSE(r.err.contains("Sanitizer") || r.err.contains("runtime error:"))
        << instruction.toStdString() << "\n" << r.err.toStdString();
    // Stops at the first failing instruction rather than reporting up to 50 failures.
    if (HasFailure()) break;
  }
}

// Maps parameters 0 to 3 to test names. Only the four values given in the instantiation are in
// range.
std::string QuarterName(const testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"First", "Second", "Third", "Fourth"};
  return names[info.param];
}

// Four instances, each running one quarter of the sequence.
INSTANTIATE_TEST_SUITE_P(Quarters, TraceraRandomInstructions, testing::Values(0, 1, 2, 3), QuarterName);

}  // namespace
