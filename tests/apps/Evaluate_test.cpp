// `tracera evaluate`: point files of every kind evaluated by the program
// itself, their JSON reports read back; faulty files refused naming the
// line; and the points of a real scan of the virtual machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

// A point as the test writes it, with x, y and z in that order on each line of the point file.
struct P {
  double x, y, z;
};

// Builds a point file with CRLF line ends and three numbers per line joined by " , ", each printed
// to 15 significant digits so the 0.0003 noise survives the round trip. A header, when given, is
// the first line, so the file's line numbers then run one ahead of the points.
QByteArray PointText(const std::vector<P>& pts, const char* header = nullptr) {
  QByteArray text;
  if (header) text += QByteArray(header) + "\r\n";
  for (const P& p : pts)
    text += QByteArray::number(p.x, 'g', 15) + " , " + QByteArray::number(p.y, 'g', 15) + " , " +
            QByteArray::number(p.z, 'g', 15) + "\r\n";
  return text;
}

using apps_test::WriteFile;
using apps_test::ReadJson;

// Gaussian noise with standard deviation 0.0003 about zero. A new distribution is made on each
// call, so the values depend only on the generator passed in. Each builder that uses it seeds its
// own generator with a fixed number, so the points repeat on every run.
double Noise(std::mt19937_64& rng) { return std::normal_distribution<double>(0.0, 0.0003)(rng); }

// A bore of diameter 25 about (10, 20) with 3 lobes of 0.005 in the plane
// of coordinates i, j (third coordinate 4).
std::vector<P> Bore(int i, int j) {
  std::mt19937_64 rng(1);
  std::vector<P> pts;
  for (int k = 0; k < 720; ++k) {
    // The angle steps half a degree, and the radius carries the 3-lobe term: at t = 0 it is 12.505
    // and at t = 60 deg it is 12.495, a peak-to-valley of 0.01 before the noise.
    const double t = 2 * M_PI * k / 720, r = 12.5 + 0.005 * std::cos(3 * t) + Noise(rng);
    // Every coordinate starts at 4, so the one not named by i or j stays 4. With i = 2 and j = 0
    // the circle lies in Z (centre 10) and X (centre 20), with Y at 4.
    double c[3] = {4, 4, 4};
    c[i] = 10 + r * std::cos(t);
    c[j] = 20 + r * std::sin(t);
    pts.push_back({c[0], c[1], c[2]});
  }
  return pts;
}

// Four rings of 90 points at z = 0, 5, 10 and 15 about the axis through (1, 2). The radius grows
// by slope per unit of z, so slope 0 gives a cylinder of diameter 16, and 0.25 gives a cone of
// half-angle atan(0.25), about 14.04 deg.
std::vector<P> Shaft(double slope) {
  std::mt19937_64 rng(2);
  std::vector<P> pts;
  for (int level = 0; level < 4; ++level)
    for (int k = 0; k < 90; ++k) {
      const double t = 2 * M_PI * k / 90, z = 5.0 * level, r = 8 + slope * z + Noise(rng);
      pts.push_back({1 + r * std::cos(t), 2 + r * std::sin(t), z});
    }
  return pts;
}

// One evaluation: the kind named on the command line, a builder for its points, extra options, the
// criteria the report must hold, and a check of the figures particular to the case. A set header
// becomes the file's first line.
struct Case {
  const char* name;
  const char* kind;
  std::function<std::vector<P>()> points;
  QStringList options;
  QStringList criteria;  // the criteria the report must hold, no others
  std::function<void(const QJsonObject&)> check;
  const char* header = nullptr;
};

// Reads one figure of one criterion. A missing key reads as 0, so a check against a nonzero
// expected value fails rather than throwing.
double Diameter(const QJsonObject& r, const char* c) { return r["criteria"][c]["diameter"].toDouble(); }
double Form(const QJsonObject& r, const char* c) { return r["criteria"][c]["form"].toDouble(); }

std::vector<Case> Cases() {
  return {
      {"Circle", "circle", [] { return Bore(0, 1); }, {}, {"LS", "MZ", "MI", "MC"},
       [](const QJsonObject& r) {
         // The LS centre has three coordinates even for a figure in a plane. The third is Bore's
         // fixed 4, so it must match to 1e-12, not just to the noise.
         const QJsonArray c = r["criteria"]["LS"]["centre"].toArray();
         EXPECT_NEAR(c[0].toDouble(), 10, 1e-3);
         EXPECT_NEAR(c[1].toDouble(), 20, 1e-3);
         EXPECT_NEAR(c[2].toDouble(), 4, 1e-12);
         EXPECT_NEAR(Diameter(r, "LS"), 25, 1e-3);
         EXPECT_LE(Diameter(r, "MI"), Diameter(r, "LS"));
         EXPECT_LE(Diameter(r, "LS"), Diameter(r, "MC"));
         EXPECT_LE(Form(r, "MZ"), Form(r, "LS"));
         // Entry 2 must be order 3, the lobe count Bore puts in, and its amplitude must return the
         // 0.005 to within 1e-4. Entry 4 must hold next to nothing, since the points carry only
         // the 3-lobe term and noise.
         const QJsonArray h = r["harmonics"].toArray();
         ASSERT_GE(h.size(), 10);
         EXPECT_EQ(h[2].toObject()["order"].toInt(), 3);
         EXPECT_NEAR(h[2].toObject()["amplitude"].toDouble(), 0.005, 1e-4);
         EXPECT_LT(h[4].toObject()["amplitude"].toDouble(), 1e-4);
         // Without --gaussian the report has no filter section.
         EXPECT_FALSE(r.contains("filter"));
       }},
      {"CircleInZXWithHeaderFiltered", "circle", [] { return Bore(2, 0); }, {"--plane", "ZX", "--gaussian", "15"},
       {"LS", "MZ", "MI", "MC"},
       [](const QJsonObject& r) {
         // --plane ZX picks the plane of Bore(2, 0). The centre is still read in full coordinates:
         // Z is 10 and X is 20.
         EXPECT_EQ(r["plane"].toString(), "ZX");
         const QJsonArray c = r["criteria"]["LS"]["centre"].toArray();
         EXPECT_NEAR(c[2].toDouble(), 10, 1e-3);
         EXPECT_NEAR(c[0].toDouble(), 20, 1e-3);
         // The cutoff echoes the option, and the Gaussian filter passes half the amplitude at its
         // cutoff.
         EXPECT_EQ(r["filter"]["cutoff"].toDouble(), 15);
         EXPECT_NEAR(r["filter"]["transmissionAtCutoff"].toDouble(), 0.5, 1e-12);
         EXPECT_TRUE(r["filter"]["type"].toString().contains("Gaussian"));
         // The lobes (order 3) pass nearly whole, the noise does not.
         EXPECT_LT(Form(r, "LS"), r["unfiltered"]["criteria"]["LS"]["form"].toDouble());
         // The lobes alone give a peak-to-valley of 2 x 0.005 = 0.01, so a filtered form above
         // 0.0095 shows that they survived.
         EXPECT_GT(Form(r, "LS"), 0.0095);
       },
       "X,Y,Z"},
      {"ArcHasNoInscribedCircle", "circle",
       [] {
         std::vector<P> pts = Bore(0, 1);
         pts.resize(180);  // a quarter of the revolution
         return pts;
       },
       {}, {"LS", "MZ"},
       [](const QJsonObject& r) {
         // The quarter arc gives exactly one note, on the MI and MC circle, and those two criteria
         // are left out of the expected list.
         ASSERT_EQ(r["notes"].toArray().size(), 1);
         EXPECT_TRUE(r["notes"].toArray()[0].toString().startsWith("MI and MC circle: "));
         EXPECT_FALSE(r.contains("harmonics")) << "an arc has no Fourier series of the revolution";
         EXPECT_NEAR(Diameter(r, "LS"), 25, 0.1);  // the lobes of a quarter bias it
       }},
      {"LineFiltered", "line",
       [] {
         std::mt19937_64 rng(3);
         std::vector<P> pts;
         // 1001 points along x from 0 to 20, spaced 0.02. Y lies about 5 with a sine of amplitude
         // 0.002 and wavelength 0.25, plus noise, and the cutoff of 2.5 is ten times that
         // wavelength.
         for (int k = 0; k <= 1000; ++k) pts.push_back({k * 0.02, 5 + 0.002 * std::sin(k * 0.02 * 2 * M_PI / 0.25) + Noise(rng), 1});
         return pts;
       },
       {"--gaussian", "2.5"}, {"LS", "MZ"},
       [](const QJsonObject& r) {
         // The LS direction's x component is plus or minus 1: the line runs along x whichever way
         // the fit orients it.
         EXPECT_NEAR(std::abs(r["criteria"]["LS"]["direction"].toArray()[0].toDouble()), 1, 1e-6);
         EXPECT_NEAR(r["filter"]["transmissionAtCutoff"].toDouble(), 0.5, 1e-12);
         EXPECT_TRUE(r["filter"].toObject().contains("ends"));
         // Waves of a tenth of the cutoff are removed.
         EXPECT_LT(Form(r, "MZ"), 0.2 * r["unfiltered"]["criteria"]["MZ"]["form"].toDouble());
       }},
      {"Plane", "plane",
       [] {
         std::vector<P> pts;
         for (int x = 0; x < 20; ++x)
           for (int y = 0; y < 20; ++y) pts.push_back({double(x), double(y), 3 + (x == 7 && y == 3 ? 0.01 : 0.0)});
         return pts;
       },
       {}, {"LS", "MZ"},
       [](const QJsonObject& r) {
         // The minimum zone is two planes 0.01 apart: the grid lies on one and the raised point on
         // the other.
         EXPECT_NEAR(Form(r, "MZ"), 0.01, 1e-9);
         EXPECT_EQ(r["criteria"]["MZ"]["contacts"]["outer"].toArray(), QJsonArray{7 * 20 + 3 + 1});
         EXPECT_NEAR(std::abs(r["criteria"]["MZ"]["normal"].toArray()[2].toDouble()), 1, 1e-12);
       }},
      {"Cylinder", "cylinder", [] { return Shaft(0); }, {}, {"LS", "MZ", "MI", "MC"},
       [](const QJsonObject& r) {
         // The axis runs along z like the rings it was built from, and the LS diameter is twice
         // the radius of 8.
         EXPECT_NEAR(std::abs(r["criteria"]["MZ"]["axis"].toArray()[2].toDouble()), 1, 1e-6);
         EXPECT_NEAR(Diameter(r, "LS"), 16, 1e-3);
         EXPECT_LE(Diameter(r, "MI"), Diameter(r, "LS"));
         EXPECT_LE(Diameter(r, "LS"), Diameter(r, "MC"));
       }},
      {"Cone", "cone", [] { return Shaft(0.25); }, {}, {"LS", "MZ"},
       [](const QJsonObject& r) {
         // The fitted half-angle is in degrees and must match atan of the slope to within 0.05
         // deg.
         EXPECT_NEAR(r["criteria"]["LS"]["halfAngle"].toDouble(), std::atan(0.25) * 180 / M_PI, 0.05);
         // Never wider than LS (to the rounding of the last digit).
         EXPECT_LE(Form(r, "MZ"), Form(r, "LS") + 1e-12);
       }},
      {"Sphere", "sphere",
       [] {
         std::mt19937_64 rng(4);
         std::vector<P> pts;
         for (int a = 0; a < 10; ++a)
           for (int b = 0; b < 24; ++b) {
             // Ten latitudes from -0.2 to 1.2 rad (about -11 to 69 deg) and 24 longitudes, radius
             // 10 about (0, 0, -3). The points form a cap, not a whole sphere.
             const double lat = 1.4 * a / 9 - 0.2, lon = 2 * M_PI * b / 24, r = 10 + Noise(rng);
             pts.push_back({r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon), -3 + r * std::sin(lat)});
           }
         return pts;
       },
       {}, {"LS", "MZ", "MI", "MC"},
       [](const QJsonObject& r) {
         EXPECT_NEAR(r["criteria"]["LS"]["centre"].toArray()[2].toDouble(), -3, 1e-3);
         EXPECT_NEAR(Diameter(r, "LS"), 20, 1e-3);
         EXPECT_LE(Diameter(r, "MI"), Diameter(r, "MC"));
       }},
      {"Ellipse", "ellipse",
       [] {
         std::vector<P> pts;
         for (int k = 0; k < 360; ++k) {
           // Semi-axes 15 and 6, rotated by 0.5 rad about (2, -1), with no noise, so the fit must
           // recover them to 1e-6 with a form near zero.
           const double t = 2 * M_PI * k / 360, x = 15 * std::cos(t), y = 6 * std::sin(t);
           pts.push_back({2 + x * std::cos(0.5) - y * std::sin(0.5), -1 + x * std::sin(0.5) + y * std::cos(0.5), 0});
         }
         return pts;
       },
       {}, {"LS"},
       [](const QJsonObject& r) {
         const QJsonObject ls = r["criteria"]["LS"].toObject();
         EXPECT_NEAR(ls["semiAxes"].toArray()[0].toDouble(), 15, 1e-6);
         EXPECT_NEAR(ls["semiAxes"].toArray()[1].toDouble(), 6, 1e-6);
         // The rotation comes back in degrees.
         EXPECT_NEAR(ls["rotation"].toDouble(), 0.5 * 180 / M_PI, 1e-6);
         EXPECT_NEAR(ls["centre"].toArray()[0].toDouble(), 2, 1e-6);
         EXPECT_LT(ls["form"].toDouble(), 1e-6);
       }},
  };
}

class EvaluateKind : public ::testing::TestWithParam<Case> {};

TEST_P(EvaluateKind, ReportsEveryCriterionOfTheKind) {
  const Case& c = GetParam();
  Tracera t;
  // The points, with the case's header if any, go into the Tracera working folder.
  WriteFile(t.Path("points.csv"), PointText(c.points(), c.header));
  const Result r = t.Run(QStringList{"evaluate", c.kind, "points.csv", "--report", "report.json"} + c.options);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject report = ReadJson(t.Path("report.json"));
  EXPECT_EQ(report["kind"].toString(), c.kind);
  // The count in the report excludes the header line.
  EXPECT_EQ(report["points"].toInt(), static_cast<int>(c.points().size()));
  const QJsonObject criteria = report["criteria"].toObject();
  // QJsonObject keys come back sorted, so the expected names are sorted too before both lists are
  // joined. An extra or a missing criterion changes the joined string.
  QStringList expected = c.criteria;
  expected.sort();
  EXPECT_EQ(criteria.keys().join(",").toStdString(), expected.join(",").toStdString());
  for (const QString& name : c.criteria) {
    EXPECT_TRUE(criteria[name].toObject().contains("form")) << name.toStdString();
    // Every criterion's centre is a 3-element array, for a line or a plane as well.
    EXPECT_EQ(criteria[name]["centre"].toArray().size(), 3) << name.toStdString();
    // The text summary names each criterion.
    EXPECT_TRUE(r.out.contains("  " + name + "  form ")) << name.toStdString();
  }
  c.check(report);
}

INSTANTIATE_TEST_SUITE_P(Evaluate, EvaluateKind, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file the program must refuse; message is a piece of the error text that locates the fault.
struct FaultCase {
  const char* name;
  const char* kind;
  QByteArray text;
  const char* message;  // in the error
};

class EvaluateFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EvaluateFault, NamesTheLineAndGivesNoResult) {
  const FaultCase& c = GetParam();
  Tracera t;
  WriteFile(t.Path("points.csv"), c.text);
  const Result r = t.Run({"evaluate", c.kind, "points.csv", "--report", "report.json"});
  // Exit code 1 marks a refused file, unlike the usage error of 2 further down.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  // No report file is left behind and no form figure is printed.
  EXPECT_FALSE(QFile::exists(t.Path("report.json")));
  EXPECT_FALSE(r.out.contains("form"));
}

INSTANTIATE_TEST_SUITE_P(
    Evaluate, EvaluateFault,
    ::testing::Values(FaultCase{"TwoNumbers", "plane", "0,0,0\r\n1,0,0\r\n0,1,0\r\n1,1\r\n2,2,2\r\n", "line 4 "},
                      FaultCase{"TextAfterHeader", "circle", "X,Y,Z\n1,0,0\n0,1,0\nmore\n", "line 4 "},
                      FaultCase{"TooFewForASphere", "sphere", "1,0,0\n0,1,0\n0,0,1\n", "ends at line 3 with 3 points"},
                      FaultCase{"EmptyFile", "line", "", "ends at line 0 with 0 points"},
                      FaultCase{"NotANumber", "line", "1,0,0\nnan,1,0\n", "line 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO given as the points file is refused at once, not waited on.
TEST(Evaluate, AFifoIsRefusedWithoutWaitingForAWriter) {
  Tracera t;
  // A named pipe with no writer: opening it for reading would block, so the refusal has to come
  // without opening it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(t.Path("points.csv")).constData(), 0600), 0);
  const Result r = t.Run({"evaluate", "circle", "points.csv"}, 20000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("is not a regular file")) << r.err.toStdString();
}

TEST(Evaluate, UnknownKindIsAUsageError) {
  Tracera t;
  // points.csv is never written here; the error and exit code 2 concern only the kind.
  const Result r = t.Run({"evaluate", "hexagon", "points.csv"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains("unknown kind 'hexagon'"));
}

// The points a circle scan of the virtual machine wrote: the built-in bore
// of diameter 25 at (10, 20) with 3 lobes of 0.005.
TEST(Evaluate, PointsOfARealScan) {
  Tracera t;
  // The scan leaves its points under tmp in the work folder as tmpScanData.csv.
  const Result scan = t.Run({"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", "--quiet"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  const QString points = "tracera-work/tmp/tmpScanData.csv";
  ASSERT_TRUE(QFile::exists(t.Path(points)));
  // "--report -" sends the JSON to standard output, which is parsed whole.
  const Result r = t.Run({"evaluate", "circle", points, "--report", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
  EXPECT_NEAR(Diameter(report, "LS"), 25, 0.002);
  EXPECT_NEAR(report["criteria"]["MZ"]["centre"].toArray()[0].toDouble(), 10, 0.002);
  EXPECT_LE(Form(report, "MZ"), Form(report, "LS"));
  EXPECT_NEAR(report["harmonics"].toArray()[2].toObject()["amplitude"].toDouble(), 0.005, 5e-4);
  EXPECT_TRUE(r.err.contains("  MZ  form ")) << "with the report on standard output the text goes to standard error";
}

}  // namespace
