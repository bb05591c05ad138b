// The command line end to end: the program is run as a user runs it, against
// the built-in virtual machine, and its exit code, report and files are read.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>

#include "tests/apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

// The built-in scene's bore: centre (10, 20, 0), diameter 25, three lobes.
const QString kBoreUnd = "INT,PA,1,10,20,0,25,0,0,UND,15";

// The figures of one fitted-circle line of the text output; found stays false and every number
// stays 0 when the line is absent.
struct CircleLine {
  bool found = false;
  double x = 0, y = 0, diameter = 0, roundness = 0;
};

// Reads "raw      centre X 10.0000  Y 20.0000  Z 0.0000   diameter 25.0000   roundness 0.01206 mm".
CircleLine ReadCircleLine(const QString& out, const QString& which) {
  // The label is put into the pattern as it stands, so it is read as regular-expression text;
  // "raw" and "filtered" carry no special characters. Only the first matching line counts. On "raw
  // centre X 10.0000  Y 20.0000 ..." the four captures are "10.0000", "20.0000", "25.0000" and
  // "0.01206". The Z figure is skipped.
  const QRegularExpression re(which + R"(\s+centre X (\S+)\s+Y (\S+)\s+Z \S+\s+diameter (\S+)\s+roundness (\S+))");
  const QRegularExpressionMatch m = re.match(out);
  CircleLine c;
  // Without a match the caller gets zeros, so each test asserts found before trusting the numbers.
  if (!m.hasMatch()) return c;
  c.found = true;
  c.x = m.captured(1).toDouble();
  c.y = m.captured(2).toDouble();
  c.diameter = m.captured(3).toDouble();
  c.roundness = m.captured(4).toDouble();
  return c;
}

// Counts the non-blank lines of a file, or -1 when it cannot be opened, so a missing file is told
// apart from an empty one (0). Lines that are only whitespace do not count.
int LineCount(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  int n = 0;
  while (!f.atEnd())
    if (!f.readLine().trimmed().isEmpty()) ++n;
  return n;
}

// The default bore scan, with a PNG plot and a transcript written in the test's folder.
TEST(TraceraMainJob, FilteredCircleScanMeasuresTheSceneBore) {
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", kBoreUnd, "--plot", "circle.png", "--transcript", "run.jsonl"});
  // Both streams go into the failure message, because the program may explain a nonzero exit on
  // either one.
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();

  const CircleLine raw = ReadCircleLine(r.out, "raw");
  const CircleLine filtered = ReadCircleLine(r.out, "filtered");
  ASSERT_TRUE(raw.found) << r.out.toStdString();
  ASSERT_TRUE(filtered.found) << r.out.toStdString();
  // Each figure is allowed 0.002 mm from the scene's bore.
  EXPECT_NEAR(raw.x, 10.0, 0.002);
  EXPECT_NEAR(raw.y, 20.0, 0.002);
  EXPECT_NEAR(raw.diameter, 25.0, 0.002);
  EXPECT_NEAR(filtered.diameter, 25.0, 0.002);
  // The lobes (0.005 radial, so 0.01 peak to valley) stay below the cutoff
  // of 15; the noise above it goes.
  EXPECT_GT(raw.roundness, 0.009);
  // The filtered roundness stays above 0.008, because the 0.01 lobes pass the filter. It must
  // still drop below the raw one, which shows that the noise was taken off.
  EXPECT_GT(filtered.roundness, 0.008);
  EXPECT_LT(filtered.roundness, raw.roundness);
  // The 360 points before and after are both printed, so this text also shows that no point was
  // dropped.
  EXPECT_TRUE(r.out.contains("points collected: 360, 360 after rejection or filtering")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("AgentComplete(False)"));

  // The files it names are there: 360 raw and 360 filtered points, the plot.
  const QString tmp = t.Path("tracera-work/tmp");
  // The text names the point file by its full path in the default work folder, tracera-work, below
  // the test folder.
  EXPECT_TRUE(r.out.contains(tmp + "/tmpScanData.csv")) << r.out.toStdString();
  // One non-blank line per point: 360 lines for 360 points, so no heading line is written.
  EXPECT_EQ(LineCount(tmp + "/tmpScanData.csv"), 360);
  EXPECT_EQ(LineCount(tmp + "/tmpFltrData.csv"), 360);
  // QImage is null when the file is missing or cannot be read as an image.
  const QImage plot(t.Path("circle.png"));
  EXPECT_FALSE(plot.isNull());
  EXPECT_GT(plot.width(), 500);
}

// The --quiet run still writes the transcript, which is all that is read here.
TEST(TraceraMainJob, TranscriptHoldsEveryRequestAsOneJsonArrayPerLine) {
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", kBoreUnd, "--transcript", "run.jsonl", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

  QFile f(t.Path("run.jsonl"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  std::vector<QStringList> requests;
  while (!f.atEnd()) {
    const QByteArray line = f.readLine();
    // Every line, the last one too, must end in a newline, so the file holds no partly written
    // line.
    ASSERT_TRUE(line.endsWith('\n'));
    QJsonParseError error;
    // Each line is parsed alone, so it must be a whole JSON document by itself.
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    ASSERT_TRUE(doc.isArray()) << line.toStdString();
    QStringList texts;
    for (const QJsonValue& v : doc.array()) {
      ASSERT_TRUE(v.isString()) << line.toStdString();
      texts << v.toString();
    }
    // An empty array would be a request with no text.
    ASSERT_FALSE(texts.isEmpty());
    requests.push_back(texts);
  }
  // The circle scan starts by saving the controller settings, in order.
  ASSERT_GT(requests.size(), 10u);
  // The first nine requests are single-text queries, in exactly this order.
  const QStringList first = {"AL", "CL", "PR", "FS", "KD", "K1", "KS", "TU", "TV"};
  // A request matches only if it is a one-element list holding that text.
  for (int i = 0; i < first.size(); ++i) EXPECT_EQ(requests[std::size_t(i)], QStringList{first[i]});
  // The filtered points go back as one request: a batch of 360 "BM " texts.
  bool batch = false;
  // Any request of more than one text counts as the batch, and each of these must hold 360 texts
  // that all start with "BM ".
  for (const QStringList& r : requests) {
    if (r.size() == 1) continue;
    batch = true;
    EXPECT_EQ(r.size(), 360);
    for (const QString& text : r) EXPECT_TRUE(text.startsWith("BM ")) << text.toStdString();
  }
  // At least one batch must have been sent.
  EXPECT_TRUE(batch);
  // It ends by restoring the deflection settings.
  EXPECT_TRUE(requests.back().first().startsWith("K1 "));
}

// The JSON report holds the figures the text prints, with their units, the
// point files and the host's events.
TEST(TraceraMainJob, JsonReportForPrograms) {
  // The plot goes to c.svg, so the report's files entry can be checked against that name.
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", kBoreUnd, "--report", "report.json", "--plot", "c.svg"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The text names the report by its full path inside the test folder, with this exact spacing.
  EXPECT_TRUE(r.out.contains("  report           " + t.Path("report.json"))) << r.out.toStdString();
  QFile f(t.Path("report.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonParseError error;
  // A parse error is caught by the next assert rather than leaving an empty object.
  const QJsonObject json = QJsonDocument::fromJson(f.readAll(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_EQ(json["class"].toString(), "ScanCircle");
  EXPECT_EQ(json["instruction"].toString(), kBoreUnd);
  EXPECT_TRUE(json["description"].toString().startsWith("bore of diameter 25.0000 mm"));
  EXPECT_EQ(json["exitCode"].toInt(), 0);
  // Chained lookups on a missing key give an undefined value, so a missing entry fails the
  // comparison instead of crashing the test.
  EXPECT_EQ(json["host"]["agentCompleted"], QJsonValue(true));
  EXPECT_EQ(json["host"]["agentAborted"], QJsonValue(false));
  EXPECT_GT(json["host"]["requests"].toInt(), 10);
  // The second pass (index 1) must be a CQ command.
  EXPECT_EQ(json["host"]["passes"][1]["command"].toString().left(3), "CQ ");
  EXPECT_EQ(json["points"]["raw"]["count"].toInt(), 360);
  EXPECT_TRUE(json["points"]["raw"]["file"].toString().endsWith("/tmp/tmpScanData.csv"));
  EXPECT_TRUE(json["points"]["filtered"]["file"].toString().endsWith("/tmp/tmpFltrData.csv"));
  EXPECT_TRUE(json["files"]["plot"].toString().endsWith("c.svg"));
  // The same figures as the text, at full precision.
  const CircleLine raw = ReadCircleLine(r.out, "raw");
  const QJsonObject fit = json["feature"]["raw"].toObject();
  EXPECT_EQ(fit["diameter"]["unit"].toString(), "mm");
  // The JSON value is rounded the way the text prints it and read back, so the two can be compared
  // exactly. For example, 25.00012 becomes "25.0001" and then 25.0001. Roundness is rounded to
  // five decimals, as in "0.01206".
  EXPECT_EQ(QString::number(fit["diameter"]["value"].toDouble(), 'f', 4).toDouble(), raw.diameter);
  EXPECT_EQ(QString::number(fit["roundness"]["value"].toDouble(), 'f', 5).toDouble(), raw.roundness);
  EXPECT_EQ(QString::number(fit["centre"]["x"].toDouble(), 'f', 4).toDouble(), raw.x);
  EXPECT_EQ(json["feature"]["scene"]["name"].toString(), "bore");
}

// With "-" as the report file the JSON takes standard output, so the human text must go to
// standard error.
TEST(TraceraMainJob, JsonReportOnStandardOutputAndTheTextOnStandardError) {
  Tracera t;
  // This instruction has no UND part, and the report is expected to hold 180 raw points and no
  // filtered fit.
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,2,10,20,0,25,0,0", "--report", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QJsonParseError error;
  // The whole of standard output must parse as one JSON document; any stray text line would break
  // it.
  const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
  const QJsonObject json = doc.object();
  EXPECT_EQ(json["feature"]["raw"]["points"].toInt(), 180);
  EXPECT_FALSE(json["feature"].toObject().contains("filtered"));
  // The fit line that --report - moves away from standard output is looked for on standard error.
  EXPECT_TRUE(ReadCircleLine(r.err, "raw").found) << r.err.toStdString();
}

// The bore cylinder of the built-in scene (diameter 30, base Z -40, 40 deep),
// three levels inside it: the report's figures match the scene.
TEST(TraceraLevelScans, CylinderReportedByLevels) {
  Tracera t;
  // The cylinder report goes to cyl.json and its plot to cyl.png.
  const Result r = t.Run({"run", "ScanCylinder", "INT,PA,2,3,10,80,-35,0,0,1,30,30,0,UND,15", "--report", "cyl.json",
                          "--plot", "cyl.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("least-squares cylinder (mm):")) << r.out.toStdString();
  // The third level is expected at height 30.0000.
  EXPECT_TRUE(r.out.contains("  level 3  height 30.0000 ")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("scene    cylinder: base X 10.0000  Y 80.0000  Z -40.0000")) << r.out.toStdString();
  QFile f(t.Path("cyl.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject feature = QJsonDocument::fromJson(f.readAll()).object()["feature"].toObject();
  EXPECT_EQ(feature["kind"].toString(), "cylinder");
  // The raw and the filtered fits are held to the same checks.
  for (const char* which : {"raw", "filtered"}) {
    const QJsonObject fit = feature[which].toObject();
    EXPECT_NEAR(fit["diameter"]["value"].toDouble(), 30, 0.002) << which;
    // The axis must point along +Z to within 1e-6.
    EXPECT_NEAR(fit["axis"]["direction"]["z"].toDouble(), 1, 1e-6) << which;
    EXPECT_GT(fit["cylindricity"]["value"].toDouble(), 0) << which;
    EXPECT_LT(fit["cylindricity"]["value"].toDouble(), 0.01) << which;
    const QJsonArray levels = fit["levels"].toArray();
    ASSERT_EQ(levels.size(), 3) << which;
    // Each of the three levels must hold more than 100 points.
    for (const QJsonValue& level : levels) EXPECT_GT(level["points"].toInt(), 100) << which;
  }
  // Filtering takes the probing noise off each level.
  EXPECT_LT(feature["filtered"]["cylindricity"]["value"].toDouble(), feature["raw"]["cylindricity"]["value"].toDouble());
  // The cylinder plot is expected to be wider than 900 pixels.
  const QImage plot(t.Path("cyl.png"));
  EXPECT_GT(plot.width(), 900);
}

// The external cone of the built-in scene (diameters 30 and 20 over 20 from
// Z -20): between Z -18 and -2 its diameters are 29 and 21.
TEST(TraceraLevelScans, ConeDiametersAndHalfAngle) {
  Tracera t;
  // The report goes to standard output, so the text is looked for on standard error below.
  const Result r = t.Run({"run", "ScanCone", "EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0", "--report", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject feature = QJsonDocument::fromJson(r.out.toUtf8()).object()["feature"].toObject();
  EXPECT_EQ(feature["kind"].toString(), "cone");
  const QJsonObject raw = feature["raw"].toObject();
  EXPECT_NEAR(raw["diameters"][0]["diameter"]["value"].toDouble(), 29, 0.002);
  EXPECT_NEAR(raw["diameters"][1]["diameter"]["value"].toDouble(), 21, 0.002);
  // The diameters shrink from 29 to 21 over a height of 16, so the radius changes by 4 over 16.
  // The tangent of the half angle is 0.25, which gives about 14.036 degrees. The scene's 30 to 20
  // over 20 gives the same ratio, 5 over 20.
  EXPECT_NEAR(raw["halfAngle"]["value"].toDouble(), std::atan(0.25) * 180 / M_PI, 0.005);
  // The scene's angle comes from its geometry, not from probing, so it is held to 1e-9.
  EXPECT_NEAR(feature["scene"]["halfAngle"]["value"].toDouble(), std::atan(0.25) * 180 / M_PI, 1e-9);
  EXPECT_TRUE(r.err.contains("least-squares cone (mm):")) << r.err.toStdString();
}

TEST(TraceraMainJob, OfflineInInchesReportsInInches) {
  Tracera t;
  // The bore at (10, 20, 0) mm with diameter 25 mm, given in inches.
  const Result r = t.Run(
      {"run", "ScanCircle", "INT,PA,1,0.393701,0.787402,0,0.984252,0,0", "--inches", "--offline", "--plot", "p.svg"});
  // An offline run in inches must still exit with 0.
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // Off line the scan posts the three nominal points and writes them: their
  // circle is the nominal one, and no roundness is claimed for them.
  EXPECT_TRUE(r.out.contains("points collected: 3")) << r.out.toStdString();
  // Off line the raw line ends in "roundness not measured" instead of a number, so ReadCircleLine
  // is not used here.
  const QRegularExpressionMatch raw =
      QRegularExpression(R"(raw\s+centre X \S+\s+Y \S+\s+Z \S+\s+diameter (\S+)\s+roundness not measured)").match(r.out);
  ASSERT_TRUE(raw.hasMatch()) << r.out.toStdString();
  // The diameter is checked in inches, 0.984252 to within 1e-4.
  EXPECT_NEAR(raw.captured(1).toDouble(), 0.984252, 1e-4);
  EXPECT_TRUE(r.out.contains("offline: the 3 points are nominal points")) << r.out.toStdString();
  // The heading carries the unit, "(in)", of the figures below it.
  EXPECT_TRUE(r.out.contains("least-squares circle in the XY plane (in):")) << r.out.toStdString();
  // The plot is an SVG drawing with the closed raw profile.
  QFile svg(t.Path("p.svg"));
  // The SVG is read as text and checked for its opening tag, a polygon and its closing tag.
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(svg.readAll());
  // The file must begin with the svg element itself, with no XML prolog before it.
  EXPECT_TRUE(text.startsWith("<svg ")) << text.left(80).toStdString();
  EXPECT_TRUE(text.contains("<polygon points=\""));
  // Trailing whitespace after the closing tag is allowed.
  EXPECT_TRUE(text.trimmed().endsWith("</svg>"));
}

// A scene of its own: a circle centred at (0, 5, 5) with its axis along X, so the bore lies in the
// YZ plane.
TEST(TraceraRun, CrossBoreInTheYZPlaneWithATrackingPass) {
  Tracera t;
  QFile f(t.Path("yz.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"features": [{"type": "circle", "name": "cross bore", "centre": [0, 5, 5], "axis": [1, 0, 0],
               "diameter": 20, "side": "INT", "length": 10}]})");
  // Closing flushes the written bytes to disk before tracera is started and reads the file.
  f.close();
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,2,0,5,5,20,0,0", "--scene", "yz.json", "--plane", "YZ",
                          "--pass-modes", "0", "--decimals", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // The tracking pass is printed with its direction and plane.
  EXPECT_TRUE(r.out.contains("pass   TM +Z,YZ")) << r.out.toStdString();
  // The figures are given in the plane's own axes, with three decimals.
  const QRegularExpression re(R"(raw\s+centre Y (\S+)\s+Z (\S+)\s+X (\S+)\s+diameter (\S+))");
  // In the YZ plane the centre is printed as Y, Z, then X.
  const QRegularExpressionMatch m = re.match(r.out);
  ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
  // The captures are compared as text, so the three-decimal format is checked too ("5.000", not
  // "5").
  EXPECT_EQ(m.captured(1), "5.000");
  EXPECT_EQ(m.captured(2), "5.000");
  EXPECT_EQ(m.captured(3), "0.000");
  EXPECT_EQ(m.captured(4), "20.000");
  EXPECT_TRUE(r.out.contains("scene    cross bore: centre Y 5.000  Z 5.000"));
}

// A separate installation is used through --install.
TEST(TraceraRun, ExistingInstallationIsUsedAsGiven) {
  Tracera t;
  // A first run sets an installation up in "inst"; the second uses it as it is.
  ASSERT_EQ(t.Run({"run", "Agent", "TRACKSPEED", "--cancel", "--work", "inst"}).exitCode, 0);
  // --install points the second run at the folder the first run made.
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,2,10,20,0,25,0,0", "--install", "inst"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(t.Path("inst/tmp/tmpScanData.csv"))) << r.out.toStdString();
  // This instruction gives 180 points, written into the given installation's tmp folder.
  EXPECT_EQ(LineCount(t.Path("inst/tmp/tmpScanData.csv")), 180);
  // With --install given, the default work folder is never made.
  EXPECT_FALSE(QFile::exists(t.Path("tracera-work")));
}

// One bad command line: a name for the test, the arguments, the expected exit code and a text that
// standard error must contain.
struct UsageCase {
  const char* name;
  QStringList args;
  int exitCode;
  const char* message;
};

class TraceraUsage : public testing::TestWithParam<UsageCase> {};

// Each case runs in its own fresh folder, so one case cannot leave a registry behind for the next.
TEST_P(TraceraUsage, SaysWhatIsWrongAndExits) {
  const UsageCase& c = GetParam();
  Tracera t;
  const Result r = t.Run(c.args);
  // Usage errors exit with 2 and a missing installation with 3.
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
  // Only a substring of the message is checked, so its wording around it may change.
  EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  // Nothing ran: no work folder was set up.
  EXPECT_FALSE(QFile::exists(t.Path("tracera-work/registry.ini")));
}

// Each case's name becomes the test's name, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceraUsage,
    testing::Values(
        UsageCase{"UnknownClass", {"run", "ScanCirc", "INT"}, 2, "unknown class 'ScanCirc'; the classes are Agent"},
        UsageCase{"UnknownOption", {"run", "ScanCircle", "INT", "--bogus"}, 2, "unknown option '--bogus'"},
        UsageCase{"UnknownCommand", {"measure", "ScanCircle"}, 2, "unknown command 'measure'"},
        UsageCase{"NoInstruction", {"run", "ScanCircle"}, 2, "'run ScanCircle' needs an instruction"},
        UsageCase{"UnquotedInstruction", {"run", "ScanCircle", "INT,PA", "1"}, 2, "quote it"},
        UsageCase{"OptionWithoutValue", {"run", "ScanCircle", "INT", "--scene"}, 2, "option --scene needs a value"},
        UsageCase{"WrongValueCount", {"run", "ScanCircle", "INT", "--speeds", "5"}, 2, "--speeds needs 2 values"},
        UsageCase{"NotANumber", {"run", "ScanCircle", "INT", "--deflection", "abc"}, 2, "--deflection needs a number"},
        UsageCase{"BadPlane", {"run", "ScanCircle", "INT", "--plane", "XZ"}, 2, "--plane is XY, YZ or ZX"},
        UsageCase{"DialogValuesOnAScan", {"run", "ScanCircle", "INT", "--values", "1"}, 2, "are for the setup dialogs"},
        UsageCase{"PlotOfADialog", {"run", "Agent", "TRACKSPEED", "--plot", "p.png"}, 2, "--plot draws the plot"},
        UsageCase{"ReportOfADialog", {"run", "Agent", "TRACKSPEED", "--report", "r.json"}, 2,
                  "--report writes the report of a scan"},
        UsageCase{"PlotFormat", {"run", "ScanCircle", "INT", "--plot", "p.jpg"}, 2, "written as .png or .svg"},
        UsageCase{"DialogBoxCount", {"run", "Agent", "TRACKSPEED", "--values", "5"}, 2, "has 2 boxes; --values gives 1"},
        UsageCase{"MissingInstallation", {"run", "ScanCircle", "INT", "--install", "nowhere"}, 3,
                  "cannot read the registry store"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// The help must name the main command form and each option listed here.
TEST(TraceraHelp, HelpAndListExplainTheCommands) {
  Tracera t;
  const Result help = t.Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Each option is matched with its value placeholder, such as "FILE", "DIR" or "SECONDS".
  for (const char* text : {"tracera run CLASS INSTRUCTION", "--scene FILE", "--transcript FILE", "--plot FILE",
                           "--work DIR", "--fail CMD", "--offline", "--timeout SECONDS"})
    EXPECT_TRUE(help.out.contains(text)) << text;

  const Result list = t.Run({"list"});
  EXPECT_EQ(list.exitCode, 0);
  // Each class must start a line and be followed by " - ". Because of the leading newline, a name
  // on the very first line of output would not be found.
  for (const char* name : {"Agent", "ScanCircle", "ScanCircle3D", "ScanCircPlane", "ScanCone", "ScanCylinder",
                           "ScanEllipse", "ScanLine", "ScanPlane", "ScanSegment", "ScanSphere", "ScanUnknown"})
    EXPECT_TRUE(list.out.contains(QString("\n%1 - ").arg(name))) << name;
  // A class name is accepted in lower case, and only that one class is described.
  const Result one = t.Run({"list", "scancircle"});
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_TRUE(one.out.contains("sweep, degrees; 0 is a full circle"));
  EXPECT_FALSE(one.out.contains("ScanSphere"));
}

// A scene with a JSON syntax error.
TEST(TraceraSceneError, NamesTheLineOfASyntaxError) {
  Tracera t;
  QFile f(t.Path("bad.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\n  \"inches\": false,\n  \"settings\": {\"PR\": }\n}\n");
  f.close();
  const Result r = t.Run({"run", "ScanCircle", kBoreUnd, "--scene", "bad.json"});
  // Scene errors exit with 3.
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.err.contains("scene bad.json: line 3, column")) << r.err.toStdString();
  // Nothing was measured.
  EXPECT_FALSE(r.out.contains("points collected"));
}

// A scene that is valid JSON but holds a negative diameter.
TEST(TraceraSceneError, NamesTheKeyOfABadValue) {
  Tracera t;
  QFile f(t.Path("bad.json"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"features": [{"type": "circle", "centre": [0, 0, 0], "diameter": -3}]})");
  f.close();
  const Result r = t.Run({"run", "ScanCircle", kBoreUnd, "--scene", "bad.json"});
  EXPECT_EQ(r.exitCode, 3);
  // The error names the bad value by its path in the JSON.
  EXPECT_TRUE(r.err.contains("features[0].diameter")) << r.err.toStdString();
}

// A scene file that does not exist.
TEST(TraceraSceneError, MissingSceneFile) {
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", kBoreUnd, "--scene", "nowhere.json"});
  EXPECT_EQ(r.exitCode, 3);
  // The error names the missing file.
  EXPECT_TRUE(r.err.contains("nowhere.json")) << r.err.toStdString();
}

TEST(TraceraRun, InstructionTheScanRejectsEndsWithoutACommand) {
  Tracera t;
  // A first run leaves point files behind; the rejected one must not report them.
  ASSERT_EQ(t.Run({"run", "ScanCircle", kBoreUnd, "--quiet"}).exitCode, 0);
  // "XX" stands where the accepted instruction has "PA", and the scan does not accept it.
  const Result r = t.Run({"run", "ScanCircle", "INT,XX,1,10,20,0,25,0,0", "--transcript", "run.jsonl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("did not accept the instruction 'INT,XX,1,10,20,0,25,0,0'")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("without sending any command"));
  EXPECT_TRUE(r.out.contains("AgentComplete(False)"));
  // No fitted figures are printed.
  EXPECT_FALSE(r.out.contains("centre X"));
  QFile transcript(t.Path("run.jsonl"));
  ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
  // The transcript file is still made, but it stays empty because no request was sent.
  EXPECT_EQ(transcript.size(), 0);
}

TEST(TraceraRun, FailedCommandIsNamedAndTheExitCodeSaysSo) {
  Tracera t;
  // --fail CQ=-7 makes the simulated controller answer CQ with status -7.
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", "--fail", "CQ=-7", "--transcript", "run.jsonl"});
  EXPECT_EQ(r.exitCode, 1);
  // The refused command is quoted with its coordinates printed to four decimals.
  EXPECT_TRUE(r.err.contains("the controller refused 'CQ XY,10.0000,20.0000,")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("(s0 = -7)"));
  // After the failed pass the scan restores the settings and ends.
  QFile f(t.Path("run.jsonl"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // SkipEmptyParts drops the empty piece after the final newline, so the last element is the last
  // request.
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  // The last request restores the deflection settings, after the failed pass.
  EXPECT_TRUE(lines.back().startsWith("[\"K1 ")) << lines.back().toStdString();
  // No RN 0 command appears anywhere in the transcript.
  EXPECT_FALSE(lines.join('\n').contains("RN 0"));
}

TEST(TraceraRun, CommandThatNeverCompletesEndsAtTheTimeout) {
  Tracera t;
  // --hang CQ makes CQ never report completion. The 2 s timeout has to fire well inside Run's own
  // 180 s wait.
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", "--hang", "CQ", "--timeout", "2"});
  // Timeouts exit with 4.
  EXPECT_EQ(r.exitCode, 4) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("not told that the command finished within 2 s")) << r.err.toStdString();
}

TEST(TraceraAgent, TypedSpeedsReachTheControllerAndTheHost) {
  Tracera t;
  // The class name is matched in lower case, and --values fills the dialog's two boxes in order.
  const Result r = t.Run({"run", "Agent", "trackspeed", "--values", "12.5,6", "--decimals", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // The first query filled the boxes with the controller's speeds.
  EXPECT_TRUE(r.out.contains("dialog showed: 5.000 | 3.000")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("instruction saved: TrackSpeed \"12.500,6.000\"")) << r.out.toStdString();
  // The controller's state is printed as its own numbers, not with the --decimals setting.
  EXPECT_TRUE(r.out.contains("controller now: KS 12.5, 6 mm/s"));
}

TEST(TraceraAgent, DeflectionDialogCancelledSendsNothing) {
  Tracera t;
  // Cancelling the dialog sends only the query.
  const Result r = t.Run({"run", "Agent", "SOFTPROBEDEFLECT", "--cancel", "--transcript", "run.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("instruction saved: none"));
  EXPECT_TRUE(r.out.contains("controller now: KD 0.3 mm"));
  QFile f(t.Path("run.jsonl"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The whole transcript is one request, ["KD"], and its newline.
  EXPECT_EQ(QString::fromUtf8(f.readAll()), "[\"KD\"]\n");
}

TEST(TraceraAgent, SettingTheControllerRefusesSavesNoInstruction) {
  Tracera t;
  // --fail "KS =-3" makes the controller refuse the KS setting with status -3.
  const Result r = t.Run({"run", "Agent", "TRACKSPEED", "--values", "9,4", "--fail", "KS =-3"});
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("controller refused KS 9,4: s0 = -3")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("instruction saved: none"));
  // After the refusal the controller keeps its earlier speeds, 5 and 3.
  EXPECT_TRUE(r.out.contains("controller now: KS 5, 3 mm/s"));
  EXPECT_TRUE(r.err.contains("no instruction was saved"));
}

TEST(TraceraAgent, UnknownSetupCommandOpensNothing) {
  Tracera t;
  // A setup command with no dialog exits with 1, not with the usage code 2.
  const Result r = t.Run({"run", "Agent", "TRACKSPEEDS"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("Agent opens no dialog for 'TRACKSPEEDS'")) << r.err.toStdString();
}

}  // namespace
