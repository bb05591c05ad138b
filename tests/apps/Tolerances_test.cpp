// Tolerances on program lines: the forms a characteristic is written in, the
// malformed ones refused before anything runs (naming the line), and the
// verdicts of a program over the built-in part: a bore whose three lobes of
// 5 um break a roundness limit of 0.005 mm, everything else within.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "apps/cli/CommandLine.h"
#include "apps/run/RunProgram.h"
#include "apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

// The trailing blank lets tolerance words be appended straight after the instruction.
const QString kCircle = "ScanCircle INT,PA,2,10,20,0,25,0,0 ";

// Worked limits: 25±0.02 gives 25.02 and 24.98; x=10+-0.01 gives a lower limit of 9.99;
// y=20+0.03-0.01 gives 20.03 and 19.99; roundness<=0.005 is a limit from 0 to 0.005.
TEST(ToleranceText, EveryFormOfACharacteristic) {
  const apps::ParsedProgram p = apps::ParseProgram(
      kCircle + "name=bore diameter=25±0.02 x=10+-0.01 y=20+0.03-0.01 roundness<=0.005 criterion=LS\n" +
      "ScanCone EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0 diameter2=-21.5+.02-0 angle=28.07±0.05\n");
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  ASSERT_EQ(p.lines.size(), 2u);
  const apps::ToleranceSpec& t = p.lines[0].tolerances;
  EXPECT_EQ(t.name, "bore");
  EXPECT_EQ(t.criterion, "LS");
  // name= and criterion= set fields of the spec and are not counted among the four
  // characteristics.
  ASSERT_EQ(t.characteristics.size(), 4u);
  EXPECT_EQ(t.characteristics[0].name, "diameter");
  EXPECT_DOUBLE_EQ(t.characteristics[0].UpperLimit(), 25.02);
  EXPECT_DOUBLE_EQ(t.characteristics[0].LowerLimit(), 24.98);
  EXPECT_DOUBLE_EQ(t.characteristics[1].LowerLimit(), 9.99);
  EXPECT_DOUBLE_EQ(t.characteristics[2].UpperLimit(), 20.03);
  EXPECT_DOUBLE_EQ(t.characteristics[2].LowerLimit(), 19.99);
  EXPECT_TRUE(t.characteristics[3].limit);
  EXPECT_DOUBLE_EQ(t.characteristics[3].UpperLimit(), 0.005);
  EXPECT_DOUBLE_EQ(t.characteristics[3].LowerLimit(), 0);
  // Without criterion= the form asks for the minimum zone.
  EXPECT_EQ(p.lines[1].tolerances.criterion, "MZ");
  // diameter2=-21.5+.02-0 accepts a number with no leading digit and a zero lower offset, so the
  // upper limit is -21.5 + 0.02 = -21.48.
  EXPECT_DOUBLE_EQ(p.lines[1].tolerances.characteristics[0].nominal, -21.5);
  EXPECT_DOUBLE_EQ(p.lines[1].tolerances.characteristics[0].UpperLimit(), -21.48);
}

// One refused tolerance line, with the expected error word for word.
struct MalformedTolerance {
  const char* name;
  const char* line;
  const char* error;
};

class ToleranceRefused : public ::testing::TestWithParam<MalformedTolerance> {};

TEST_P(ToleranceRefused, NamesTheLineAndRunsNothing) {
  const apps::ParsedProgram p = apps::ParseProgram("# tolerances\n" + QString::fromUtf8(GetParam().line) + "\n");
  EXPECT_EQ(p.error.toStdString(), std::string(GetParam().error));
  EXPECT_TRUE(p.lines.empty());
}

// A decimal comma fails with the same message as a missing tolerance. "+--0.1" is a negative
// tolerance, and "+0-0" leaves no zone. Sizes take NOMINAL±TOL, forms take <=LIMIT, and a unit
// suffix such as um is not a number.
INSTANTIATE_TEST_SUITE_P(
    Forms, ToleranceRefused,
    ::testing::Values(
        MalformedTolerance{"UnknownCharacteristic", "ScanCircle INT,PA,2,10,20,0,25,0,0 diamter=25±0.1",
                  "line 2: unknown characteristic 'diamter' (one of diameter, diameter2, angle, x, y, z, position, "
                  "roundness, cylindricity, flatness, straightness, form)"},
        MalformedTolerance{"NotOfTheKind", "ScanCircle INT,PA,2,10,20,0,25,0,0 flatness<=0.01",
                  "line 2: ScanCircle has no flatness (it has diameter, x, y, z, position, roundness, form)"},
        MalformedTolerance{"KindWithoutFigures", "ScanSegment \"0.5,AM X1,Y2,Z3\" form<=0.1",
                  "line 2: ScanSegment gives no figure to tolerance ('form<=0.1')"},
        MalformedTolerance{"NoTolerance", "ScanCircle INT,PA,2,10,20,0,25,0,0 diameter=25",
                  "line 2: 'diameter=25': write diameter=NOMINAL±TOL, diameter=NOMINAL+-TOL or "
                  "diameter=NOMINAL+UPPER-LOWER"},
        MalformedTolerance{"DecimalComma", "ScanCircle INT,PA,2,10,20,0,25,0,0 diameter=25±0,02",
                  "line 2: 'diameter=25±0,02': write diameter=NOMINAL±TOL, diameter=NOMINAL+-TOL or "
                  "diameter=NOMINAL+UPPER-LOWER"},
        MalformedTolerance{"ZeroTolerance", "ScanCircle INT,PA,2,10,20,0,25,0,0 diameter=25±0",
                  "line 2: 'diameter=25±0': the tolerance must be above 0"},
        MalformedTolerance{"NegativeTolerance", "ScanCircle INT,PA,2,10,20,0,25,0,0 diameter=25+--0.1",
                  "line 2: 'diameter=25+--0.1': the tolerance must be above 0"},
        MalformedTolerance{"EmptyZone", "ScanCircle INT,PA,2,10,20,0,25,0,0 diameter=25+0-0",
                  "line 2: 'diameter=25+0-0': the upper limit must lie above the lower one"},
        MalformedTolerance{"LimitForASize", "ScanCircle INT,PA,2,10,20,0,25,0,0 diameter<=25",
                  "line 2: 'diameter<=25': diameter takes a nominal and a tolerance, diameter=NOMINAL±TOL"},
        MalformedTolerance{"ToleranceForAForm", "ScanCircle INT,PA,2,10,20,0,25,0,0 roundness=0±0.01",
                  "line 2: 'roundness=0±0.01': roundness takes an upper limit, roundness<=LIMIT"},
        MalformedTolerance{"ZeroLimit", "ScanCircle INT,PA,2,10,20,0,25,0,0 roundness<=0",
                  "line 2: 'roundness<=0': the limit must be a number above 0"},
        MalformedTolerance{"LimitNoNumber", "ScanCircle INT,PA,2,10,20,0,25,0,0 roundness<=5um",
                  "line 2: 'roundness<=5um': the limit must be a number above 0"},
        MalformedTolerance{"Twice", "ScanCircle INT,PA,2,10,20,0,25,0,0 roundness<=0.01 roundness<=0.02",
                  "line 2: roundness is toleranced twice"},
        MalformedTolerance{"UnknownCriterion", "ScanCircle INT,PA,2,10,20,0,25,0,0 criterion=GAUSS",
                  "line 2: criterion=GAUSS: the form criterion is LS (least squares) or MZ (minimum zone)"},
        MalformedTolerance{"EmptyName", "ScanCircle INT,PA,2,10,20,0,25,0,0 name=", "line 2: name= needs a name"},
        MalformedTolerance{"NameTwice", "ScanCircle INT,PA,2,10,20,0,25,0,0 name=a name=b", "line 2: name= is given twice"},
        MalformedTolerance{"ForADialog", "Agent TRACKSPEED values=12.5,6 name=speed",
                  "line 2: unexpected 'name=speed' after the instruction (quote an instruction that holds blanks)"}),
    [](const ::testing::TestParamInfo<MalformedTolerance>& info) { return std::string(info.param.name); });

using apps_test::WriteFile;
using apps_test::ReadJson;

// The verdicts of a line's characteristics by name.
QMap<QString, QString> VerdictsOf(const QJsonObject& command) {
  // A later entry with the same characteristic name would overwrite an earlier one.
  QMap<QString, QString> v;
  for (const QJsonValue& c : command["characteristics"].toArray())
    v[c.toObject()["characteristic"].toString()] = c.toObject()["verdict"].toString();
  return v;
}

// Eight characteristics in all: three on the bore, three on the ball and two on the cone. Only the
// bore's roundness is expected out.
TEST(TraceraProgramTolerances, TheBoresLobesBreakItsRoundnessAndNothingElse) {
  Tracera t;
  WriteFile(t.Path("p.prog"),
            "ScanCircle INT,PA,1,10,20,0,25,0,0,UND,15 name=bore diameter=25±0.02 position<=0.01 roundness<=0.005\n"
            "ScanSphere EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15 name=ball diameter=25+0.01-0.01 x=110±0.01 form<=0.005\n"
            "ScanCone EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0 diameter2=21±0.02 angle=28.07±0.05\n");
  const Result r = t.Run({"program", "p.prog", "--report", "p.json", "--results", "res"});
  // Out of tolerance with no failed command exits with kExitOutOfTolerance, which is 5.
  EXPECT_EQ(r.exitCode, apps::kExitOutOfTolerance) << r.err.toStdString();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.out.contains(QRegularExpression(R"(roundness \(MZ\) +<= 0\.00500 +actual +0\.01\d+ .* OUT by 0\.00)")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("verdict: rejected, 1 of 8 characteristics out of tolerance")) << r.out.toStdString();
  const QJsonObject report = ReadJson(t.Path("p.json"));
  const QJsonArray commands = report["commands"].toArray();
  ASSERT_EQ(commands.size(), 3);
  EXPECT_EQ(commands[0].toObject()["name"].toString(), "bore");
  const QMap<QString, QString> bore = VerdictsOf(commands[0].toObject());
  EXPECT_EQ(bore["diameter"], "in");
  EXPECT_EQ(bore["position"], "in");
  EXPECT_EQ(bore["roundness"], "out");
  // Index 2 is roundness because the bore's characteristics were written as diameter, position,
  // roundness.
  const QJsonObject roundness = commands[0].toObject()["characteristics"].toArray()[2].toObject();
  // Without criterion= the form is the minimum zone of the raw points.
  EXPECT_EQ(roundness["criterion"].toString(), "MZ");
  EXPECT_EQ(roundness["evaluatedPoints"].toString(), "raw");
  // The roundness actual is the very MZ form figure held in the command's evaluation.
  EXPECT_DOUBLE_EQ(roundness["actual"].toDouble(),
                   commands[0].toObject()["evaluation"].toObject()["criteria"].toObject()["MZ"].toObject()["form"].toDouble());
  // Three lobes of 5 um: a band of about 10 um (and the noise), over half of it beyond the limit.
  EXPECT_NEAR(roundness["actual"].toDouble(), 0.011, 0.002);
  // outBy is the actual less the limit, e.g. 0.011 - 0.005 = 0.006.
  EXPECT_NEAR(roundness["outBy"].toDouble(), roundness["actual"].toDouble() - 0.005, 1e-12);
  const QMap<QString, QString> ball = VerdictsOf(commands[1].toObject());
  EXPECT_EQ(ball, (QMap<QString, QString>{{"diameter", "in"}, {"x", "in"}, {"form", "in"}}));
  const QMap<QString, QString> cone = VerdictsOf(commands[2].toObject());
  // The cone line has no name=, so its command and its results folder carry no name.
  EXPECT_EQ(cone, (QMap<QString, QString>{{"diameter2", "in"}, {"angle", "in"}}));
  EXPECT_EQ(report["verdict"].toObject()["verdict"].toString(), "rejected");
  EXPECT_EQ(report["verdict"].toObject()["out"].toInt(), 1);
  EXPECT_EQ(report["exitCode"].toInt(), 5);

  // The results: every command's points, plot and transcript in a folder of
  // its own, the bore's points the bore's (not the last scan's).
  const QDir res(t.Path("res"));
  // Each folder name is the two-digit command index, the line number, the class and, if given, the
  // name, e.g. 01-line-1-ScanCircle-bore and 03-line-3-ScanCone.
  for (const char* file : {"01-line-1-ScanCircle-bore/raw.csv", "01-line-1-ScanCircle-bore/raw.ply",
                           "01-line-1-ScanCircle-bore/filtered.csv", "01-line-1-ScanCircle-bore/filtered.ply",
                           "01-line-1-ScanCircle-bore/plot.svg", "01-line-1-ScanCircle-bore/plot.png",
                           "01-line-1-ScanCircle-bore/transcript.txt", "02-line-2-ScanSphere-ball/raw.csv",
                           "03-line-3-ScanCone/raw.ply", "report.json"})
    EXPECT_TRUE(QFileInfo(res.filePath(file)).isFile()) << file;
  QFile csv(res.filePath("01-line-1-ScanCircle-bore/raw.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QList<QByteArray> rows = csv.readAll().split('\n');
  EXPECT_EQ(rows[0], "x_mm,y_mm,z_mm");
  // Splitting on '\n' after the final newline leaves one empty entry, so 362 entries hold the
  // header and 360 points.
  ASSERT_EQ(rows.size(), 1 + 360 + 1);  // the header, the points, the last line's end
  const QList<QByteArray> first = rows[1].split(',');
  ASSERT_EQ(first.size(), 3);
  // The first point lies 12.5 mm (half of the 25 mm bore) from the bore's centre (10, 20). This
  // shows the folder holds the bore's scan rather than the cone's.
  EXPECT_NEAR(std::hypot(first[0].toDouble() - 10, first[1].toDouble() - 20), 12.5, 0.01);
  QFile ply(res.filePath("03-line-3-ScanCone/raw.ply"));
  ASSERT_TRUE(ply.open(QIODevice::ReadOnly));
  const QByteArray plyText = ply.readAll();
  EXPECT_TRUE(plyText.startsWith("ply\nformat ascii 1.0\n"));
  const qsizetype vertices = commands[2].toObject()["points"].toObject()["raw"].toObject()["count"].toInteger();
  EXPECT_GT(vertices, 500);
  EXPECT_TRUE(plyText.contains(QString("element vertex %1\n").arg(vertices).toUtf8()));
  // The file has exactly 8 more newlines than vertices, which fits an 8-line ASCII header with one
  // vertex per line.
  EXPECT_EQ(plyText.count('\n'), 8 + vertices);
  EXPECT_EQ(commands[0].toObject()["files"].toObject()["transcript"].toString(),
            "01-line-1-ScanCircle-bore/transcript.txt");
  // Both reports (--report and the results' own) hold to the schema.
  EXPECT_EQ(t.CheckReports(), 2);
  // A results folder that holds files is refused before anything runs.
  const Result again = t.Run({"program", "p.prog", "--results", "res"});
  // The refused results folder exits with 2, not the 3 of a malformed program.
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_TRUE(again.err.contains("holds files already")) << again.err.toStdString();
}

// Roundness 0.02 with criterion=LS leaves both characteristics within, so the exit code is 0.
TEST(TraceraProgramTolerances, AllWithinExitsZeroAndAFailedCommandStaysOne) {
  Tracera t;
  WriteFile(t.Path("ok.prog"),
            "ScanCircle INT,PA,1,10,20,0,25,0,0,UND,15 diameter=25±0.02 roundness<=0.02 criterion=LS\n");
  const Result ok = t.Run({"program", "ok.prog"});
  EXPECT_EQ(ok.exitCode, 0) << ok.out.toStdString() << ok.err.toStdString();
  EXPECT_TRUE(ok.out.contains("verdict: accepted, all 2 characteristics within tolerance")) << ok.out.toStdString();
  // A tight diameter out and a refused command: the failed command decides.
  WriteFile(t.Path("bad.prog"),
            "ScanCircle INT,PA,1,10,20,0,25,0,0 diameter=25.1±0.001\nScanCircle INT,XX,2,10,20,0,25,0,0\n");
  const Result bad = t.Run({"program", "bad.prog"});
  EXPECT_EQ(bad.exitCode, 1) << bad.out.toStdString();
  EXPECT_TRUE(bad.out.contains(QRegularExpression(R"(diameter .* OUT by 0\.0)"))) << bad.out.toStdString();
}

TEST(TraceraProgramTolerances, AMalformedToleranceRunsNothing) {
  Tracera t;
  WriteFile(t.Path("p.prog"), "ScanCircle INT,PA,1,10,20,0,25,0,0\nScanPlane PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0 roundness<=0.01\n");
  const Result r = t.Run({"program", "p.prog"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.err.contains("line 2: ScanPlane has no roundness (it has flatness, form); nothing was run"))
      << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
}

}  // namespace

namespace {

TEST(ReportSchema, RunAndProgramReportsHoldToItAndABrokenOneIsCaught) {
  using apps_test::ReportSchemaCheck;
  Tracera t;
  const Result run = t.Run({"run", "ScanCircle", "INT,PA,2,10,20,0,25,0,0,UND,15", "--report", "run.json"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  QJsonObject report = ReadJson(t.Path("run.json"));
  // The report names its schema as tracera-report/1, and a valid report gives an empty error list.
  EXPECT_EQ(report["schema"].toString(), "tracera-report/1");
  EXPECT_EQ(ReportSchemaCheck::Validate(report), QStringList());
  // A figure without its unit, an unknown member, a program without its machine.
  QJsonObject feature = report["feature"].toObject(), raw = feature["raw"].toObject();
  // The diameter keeps its value but loses its unit, and agentComplete is a member the schema does
  // not know.
  raw["diameter"] = QJsonObject{{"value", 25.0}};
  feature["raw"] = raw;
  report["feature"] = feature;
  report["agentComplete"] = false;
  const QStringList errors = ReportSchemaCheck::Validate(report);
  // Errors are named by a JSON path from the root, such as $.feature.raw.diameter.
  EXPECT_TRUE(errors.join('\n').contains("$.feature.raw.diameter: lacks unit")) << errors.join('\n').toStdString();
  EXPECT_TRUE(errors.join('\n').contains("unexpected member agentComplete")) << errors.join('\n').toStdString();
  EXPECT_FALSE(
      ReportSchemaCheck::Validate(QJsonObject{{"schema", "tracera-report/1"}, {"program", "p"}, {"unit", "mm"},
                                              {"commands", QJsonArray()}, {"exitCode", 0}, {"results", "r"}})
          .isEmpty());
}

}  // namespace
