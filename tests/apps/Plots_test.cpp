// The plots as drawings: what each one shows (a row's profile holds that
// row's points, rejected points are marked, a plane's extremes are marked),
// its scales (tight to the data in round steps, never billions of times
// magnified), and its texts (never overlapping, never "-0.000", the legend
// naming each curve). Pixels are not compared.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <numbers>

#include "apps/plots/PlotDrawing.h"
#include "apps/plots/PolarPlot.h"
#include "apps/reports/CircleReport.h"
#include "apps/reports/CylinderReport.h"
#include "apps/reports/EllipseReport.h"
#include "apps/reports/LineReport.h"
#include "apps/reports/PathReport.h"
#include "apps/plots/PlaneMap.h"
#include "apps/reports/PlaneReport.h"
#include "apps/reports/SphereReport.h"
#include "tests/apps/ReportFiles.h"

namespace {

using apps::Point3;
using apps::plot::Drawing;

constexpr double kPi = std::numbers::pi;

// Every text of a drawing.
QStringList Texts(const Drawing& d) {
  // Collects the text of each label in drawing order; HasText and the failure messages search this
  // list.
  QStringList texts;
  for (const apps::plot::Label& l : d.labels) texts << l.text;
  return texts;
}

// What every drawing must satisfy: no two texts over each other, no
// negative zero, no number in exponent form, everything on the canvas.
void ExpectReadable(const Drawing& d, const std::string& what) {
  // OverlappingLabels yields index pairs into d.labels. Each pair adds its own failure naming both
  // texts, so every overlap is reported, not only the first.
  for (const auto& [i, j] : apps::plot::OverlappingLabels(d))
    ADD_FAILURE() << what << ": '" << d.labels[i].text.toStdString() << "' over '" << d.labels[j].text.toStdString()
                  << "'";
  // Matches "-0" or "-0.000" standing alone, with no digit or dot on either side. "-0.000" and "a
  // -0 b" match; "-0.5", "-0.05" and "10-0" do not.
  const QRegularExpression negativeZero("(^|[^0-9.])-0(\\.0+)?($|[^0-9.])");
  // Catches exponent forms such as "4e-07", where a digit sits just before the e and a sign
  // follows it.
  const QRegularExpression exponent("[0-9]e[-+][0-9]");
  for (const apps::plot::Label& l : d.labels) {
    EXPECT_FALSE(negativeZero.match(l.text).hasMatch()) << what << ": " << l.text.toStdString();
    EXPECT_FALSE(exponent.match(l.text).hasMatch()) << what << ": " << l.text.toStdString();
    // Only the vertical bounds are checked against the canvas; the left and right edges are not.
    const QRectF box = apps::plot::LabelBox(l);
    EXPECT_GE(box.top(), 0) << what << ": " << l.text.toStdString();
    EXPECT_LE(box.bottom(), d.height) << what << ": " << l.text.toStdString();
  }
}

bool HasText(const Drawing& d, const QString& part) {
  for (const QString& t : Texts(d))
    if (t.contains(part)) return true;
  return false;
}

// --- Number texts and scales ----------------------------------------------------

struct FixedCase {
  // The name becomes the test's suffix through the lambda in INSTANTIATE_TEST_SUITE_P, so it must
  // be a valid identifier.
  const char* name;
  double x;
  int decimals;
  const char* text;
};
class FixedText : public ::testing::TestWithParam<FixedCase> {};
TEST_P(FixedText, NeverANegativeZero) {
  // Fixed drops the sign whenever the value rounds to zero at the given decimals. -0.00004 at 4
  // decimals gives "0.0000", while -0.00006 rounds to -0.0001 and keeps its sign; -0.3 at 0
  // decimals gives "0".
  EXPECT_EQ(apps::plot::Fixed(GetParam().x, GetParam().decimals).toStdString(), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Plots, FixedText,
                         ::testing::Values(FixedCase{"NegativeZero", -0.0, 3, "0.000"},
                                           FixedCase{"TinyNegative", -4e-7, 6, "0.000000"},
                                           FixedCase{"RoundsToZero", -0.00004, 4, "0.0000"},
                                           FixedCase{"SmallNegative", -0.00006, 4, "-0.0001"},
                                           FixedCase{"WholeNegativeZero", -0.3, 0, "0"},
                                           FixedCase{"Positive", 16, 4, "16.0000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plots, ReportLengthsAndDirectionsHaveNoNegativeZero) {
  apps::ReportContext c;
  // Len prints four decimals by default, and five with 1 as second argument. In both, a value that
  // rounds to zero loses its sign.
  EXPECT_EQ(c.Len(-0.00001).toStdString(), "0.0000");
  EXPECT_EQ(c.Len(-0.000001, 1).toStdString(), "0.00000");
  // DirectionText prints each component to six decimals, so -1e-9 prints as 0.000000. A second
  // argument replaces the space between the components.
  EXPECT_EQ(apps::DirectionText(Fits::Vec3(1, 0, -1e-9)).toStdString(), "1.000000 0.000000 0.000000");
  EXPECT_EQ(apps::DirectionText(Fits::Vec3(-0.0, 0, 1), ", ").toStdString(), "0.000000, 0.000000, 1.000000");
}

// lo, hi and least are what TicksFor is given; step, low and high are the scale it must return.
struct ScaleCase {
  const char* name;
  double lo, hi, least;
  double step, low, high;
};
class TickScale : public ::testing::TestWithParam<ScaleCase> {};
TEST_P(TickScale, TightToTheDataInRoundSteps) {
  const ScaleCase& s = GetParam();
  const apps::plot::TickScale t = apps::plot::TicksFor(s.lo, s.hi, s.least);
  EXPECT_NEAR(t.step, s.step, 1e-15);
  EXPECT_NEAR(t.Low(), s.low, 1e-12);
  EXPECT_NEAR(t.High(), s.high, 1e-12);
  // From first to last there are 2 to 7 steps: JustOverFive runs from -0.006 to 0.006 at 0.002, 6
  // steps, and OneSided from 0 to 0.014, 7 steps.
  EXPECT_GE(t.last - t.first, 2);
  EXPECT_LE(t.last - t.first, 7);
}
// Just past 0.005 at one end, the step drops to 0.002 and the ends round out to ±0.006 rather than
// jumping to ±0.010. AlongALine, with least 0, rounds -25 to 25 out to whole tens.
INSTANTIATE_TEST_SUITE_P(
    Plots, TickScale,
    ::testing::Values(
        // Data of +-0.005 is not drawn on a scale of +-0.010.
        ScaleCase{"SymmetricFiveMicrons", -0.005, 0.005, 0.001, 0.005, -0.005, 0.005},
        ScaleCase{"JustOverFive", -0.0051, 0.0049, 0.001, 0.002, -0.006, 0.006},
        ScaleCase{"OneSided", 0, 0.0123, 0.001, 0.002, 0, 0.014},
        ScaleCase{"TwelveMicronsRound", -0.0059, 0.0062, 0.001, 0.002, -0.006, 0.008},
        // A profile without form spans the least range, not 1e-9.
        ScaleCase{"NoForm", 0, 0, 0.001, 0.0005, -0.0005, 0.0005},
        ScaleCase{"AlongALine", -25, 25, 0, 10, -30, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The circle ---------------------------------------------------------------------

// A bore of radius 12.5 at (10, 20) with three lobes of 0.005, a point a degree.
std::vector<Point3> Bore(double lobes = 0.005) {
  std::vector<Point3> points;
  for (int i = 0; i < 360; ++i) {
    // The radius swings 0.005 either side of 12.5 three times a turn; a is i degrees in radians.
    const double a = i * kPi / 180, r = 12.5 + lobes * std::cos(3 * a);
    points.push_back({10 + r * std::cos(a), 20 + r * std::sin(a), 0});
  }
  return points;
}

// Takes the base fixture's Use as it is, with the scan's class name first.
class PlotsOnFiles : public apps_test::ReportOnFiles {};

TEST_F(PlotsOnFiles, CircleTitleLegendAndRejectedPointsMarked) {
  std::vector<Point3> raw = Bore();
  // Two outliers the rejection took out (points 91 and 181: "UM 91", "UM 181").
  raw[90][1] += 0.02;   // at 90 degrees: outwards along +Y
  raw[180][0] -= 0.02;  // at 180 degrees: outwards along -X
  // kept holds the raw points without the two outliers; it is passed as the filtered file.
  std::vector<Point3> kept;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (i != 90 && i != 180) kept.push_back(raw[i]);
  Use("ScanCircle", "INT,PA,1,10,20,0,25,0,0,SIG,P2", raw, kept);
  // The 1-based numbers 181 and 91 match indices 180 and 90 and are given out of order;
  // data.rejected below holds exactly these two.
  c_.host.removedPoints = {181, 91};
  apps::CircleReport report;
  report.Measure(c_);
  const apps::PolarPlotData data = report.PlotData();
  EXPECT_EQ(data.style.title.toStdString(), "Roundness of the bore, least-squares circle in the XY plane");
  // The filtered name carries the SIG,P2 part of the instruction.
  EXPECT_EQ(data.style.filteredName.toStdString(), "outliers rejected, SIG P2");
  ASSERT_EQ(data.rejected.size(), 2u);
  // The marked points are the two that stand off.
  for (const apps::PolarSample& s : data.rejected) EXPECT_GT(std::fabs(s.deviation), 0.01);
  const Drawing d = apps::PolarDrawing(data);
  ExpectReadable(d, "circle");
  EXPECT_TRUE(HasText(d, "rejected points"));
  EXPECT_TRUE(HasText(d, "outliers rejected, SIG P2"));
  EXPECT_TRUE(HasText(d, "magnification x"));
  EXPECT_EQ(std::count_if(d.dots.begin(), d.dots.end(),
                          [](const apps::plot::Dot& dot) { return dot.color == apps::plot::kRejectedColour; }),
            2 + 1);  // the two points and the legend's dot
}

TEST_F(PlotsOnFiles, ACircleWithoutFormIsNotMagnifiedBillionsOfTimes) {
  Use("ScanCircle", "INT,PA,1,10,20,0,25,0,0", Bore(0));
  apps::CircleReport report;
  report.Measure(c_);
  // With zero form, the rings must still span the least range, as in the NoForm scale, rather than
  // magnify rounding noise.
  const Drawing d = apps::PolarDrawing(report.PlotData());
  ExpectReadable(d, "true circle");
  // The rings span at least 0.001 mm: a step no finer than 0.0001 mm.
  EXPECT_TRUE(HasText(d, "rings every 0.0005 mm")) << Texts(d).join(" | ").toStdString();
}

TEST_F(PlotsOnFiles, UnusedFilterIsNotCalledFiltered) {
  // Raw and filtered hold the very same points, so the UND,20 filter is reported as a copy of the
  // raw points. There is no "filtered " line, one "copy " line, an empty applied and copyOfRaw
  // set.
  Use("ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,20", Bore(), Bore());
  apps::CircleReport report;
  report.Measure(c_);
  EXPECT_TRUE(report.PlotData().style.filteredName.startsWith("copy of the raw points"));
  const QStringList lines = report.ResultLines();
  EXPECT_TRUE(lines.filter(QRegularExpression("^filtered ")).isEmpty()) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.filter(QRegularExpression("^copy ")).size(), 1) << lines.join("\n").toStdString();
  EXPECT_EQ(report.Json()["applied"].toString().toStdString(), "");
  EXPECT_TRUE(report.Json()["filtered"].toObject()["copyOfRaw"].toBool());
}

TEST_F(PlotsOnFiles, OfflineNominalPointsClaimNoRoundness) {
  // The three points lie exactly on radius 12.5 about (10, 20): (22.5, 20), (10, 32.5) and (-2.5,
  // 20).
  Use("ScanCircle", "INT,PA,1,10,20,0,25,0,0", {{22.5, 20, 0}, {10, 32.5, 0}, {-2.5, 20, 0}});
  // With the scene offline, the report leaves roundness out of both text and JSON and flags
  // nominalPoints instead.
  c_.scene.online = false;
  apps::CircleReport report;
  report.Measure(c_);
  const QString text = report.ResultLines().join("\n");
  EXPECT_FALSE(text.contains("roundness 0.")) << text.toStdString();
  EXPECT_TRUE(text.contains("roundness not measured")) << text.toStdString();
  EXPECT_FALSE(report.Json()["raw"].toObject().contains("roundness"));
  EXPECT_TRUE(report.Json()["raw"].toObject()["nominalPoints"].toBool());
}

// --- The sphere: one profile per row -----------------------------------------------

TEST_F(PlotsOnFiles, EachSphereRowIsOneProfileOfThatRowsPoints) {
  // Four rows from the equator over the pole, every degree; row 3 bumped.
  std::vector<Point3> points;
  // RowStartLongitudes gives each row's start longitude in degrees; it is turned into radians
  // below.
  const std::vector<double> starts = apps::RowStartLongitudes(4);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const double lon = starts[k] * kPi / 180;
    // d runs from 0 to 180 degrees, so cos t falls from 1 to -1. The row goes from its start
    // longitude at the equator, over the pole at 90, to the opposite longitude, 181 points a row.
    for (int d = 0; d <= 180; ++d) {
      const double t = d * kPi / 180;
      // Only row 3 carries 0.004 |sin 2t|, which is zero at the equator and the pole and 0.004 at
      // 45 and 135 degrees.
      const double r = 12.5 + (k == 2 ? 0.004 * std::fabs(std::sin(2 * t)) : 0.0);
      points.push_back({110 + r * std::cos(t) * std::cos(lon), 80 + r * std::cos(t) * std::sin(lon), r * std::sin(t)});
    }
  }
  Use("ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,25,0", points);
  apps::SphereReport report;
  report.Measure(c_);
  const apps::StackedPolarPlotData data = report.PlotData();
  // One panel per row, in the order the rows were written.
  ASSERT_EQ(data.panels.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const apps::PolarPanel& p = data.panels[k];
    // A row's 181 points, from its start side (0) over the pole to the far side (pi).
    ASSERT_EQ(p.raw.size(), 181u) << "row " << k + 1;
    // These start values lie outside the angle range 0 to pi and the deviations' range, so the
    // first sample sets each.
    double lo = 10, hi = -10, least = 1, most = -1;
    for (const apps::PolarSample& s : p.raw) {
      lo = std::min(lo, s.angle), hi = std::max(hi, s.angle);
      least = std::min(least, s.deviation), most = std::max(most, s.deviation);
    }
    EXPECT_NEAR(lo, 0, 1e-3) << "row " << k + 1;
    EXPECT_NEAR(hi, kPi, 1e-3) << "row " << k + 1;
    // Only the third row carries the bumps.
    if (k == 2)
      EXPECT_GT(most - least, 0.003);
    else
      EXPECT_LT(most - least, 0.002) << "row " << k + 1;
    // QStringList::value gives an empty string past the end, so an empty caption fails the check
    // instead of crashing.
    EXPECT_TRUE(p.caption.value(0).startsWith(QString("row %1").arg(k + 1)));
  }
  EXPECT_EQ(data.style.reference.toStdString(), "least-squares sphere");
  EXPECT_FALSE(data.style.title.contains("circle"));
  const Drawing d = apps::StackedPolarDrawing(data);
  ExpectReadable(d, "sphere");
  // One curve per row: an open arc each, no spoke joining the rows.
  int arcs = 0;
  // Raw-colour curves of two points or fewer are not counted, so only the rows' arcs add up to 4.
  for (const apps::plot::Curve& c : d.curves)
    if (c.color == apps::plot::kRawColour && c.points.size() > 2) ++arcs;
  EXPECT_EQ(arcs, 4);
}

// --- Levels, ellipse, line, plane, paths -------------------------------------------

TEST_F(PlotsOnFiles, LevelCaptionsCarryTheirUnits) {
  std::vector<Point3> points;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 360; ++i) {
      // Three levels 10 apart, at Z -35, -25 and -15, each with 360 points of radius 15 about (10,
      // 80) and two lobes of 0.003.
      const double a = i * kPi / 180, r = 15 + 0.003 * std::cos(2 * a);
      points.push_back({10 + r * std::cos(a), 80 + r * std::sin(a), -35 + 10.0 * k});
    }
  Use("ScanCylinder", "INT,PA,1,3,10,80,-35,0,0,1,30,20,0", points);
  apps::CylinderReport report;
  report.Measure(c_);
  const apps::StackedPolarPlotData data = report.PlotData();
  ASSERT_EQ(data.panels.size(), 3u);
  for (const apps::PolarPanel& p : data.panels) {
    // The first caption line ends in the unit; the second has the unit just before a comma.
    EXPECT_TRUE(p.caption.value(0).endsWith(" mm")) << p.caption.join(" / ").toStdString();
    EXPECT_TRUE(p.caption.value(1).contains(" mm,")) << p.caption.join(" / ").toStdString();
    EXPECT_EQ(p.raw.size(), 360u);
  }
  EXPECT_TRUE(data.style.title.startsWith("Cylindricity of the bore"));
  ExpectReadable(apps::StackedPolarDrawing(data), "cylinder");
}

TEST_F(PlotsOnFiles, EllipseIsDrawnAgainstTheNominalEllipse) {
  std::vector<Point3> points;
  for (int i = 0; i < 180; ++i) {
    // 180 points every 2 degrees on an ellipse about (160, 20) with semi-axes 15 and 10, matching
    // the instruction's 15,10.
    const double t = i * 2 * kPi / 180;
    points.push_back({160 + 15 * std::cos(t), 20 + 10 * std::sin(t), 0});
  }
  Use("ScanEllipse", "INT,PA,2,160,20,0,15,10,0", points);
  apps::EllipseReport report;
  report.Measure(c_);
  const QString svg = dir_.filePath("e.svg");
  ASSERT_EQ(report.WritePlot(svg), "");
  QFile f(svg);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("from the nominal ellipse"));
  EXPECT_FALSE(text.contains("least-squares circle"));
}

TEST(Plots, PlaneMapMarksItsHighAndLowPoints) {
  apps::PlaneMapData data;
  data.title = "Flatness of the face";
  for (int i = 0; i < 21; ++i)
    for (int j = 0; j < 21; ++j) data.samples.push_back({double(i), double(j), 0.001 * std::sin(i * 0.3) * std::cos(j * 0.2)});
  // Index 37 is i 1, j 16 and index 300 is i 14, j 6. Both exceed the ±0.001 background, so they
  // are the extremes the labels name.
  data.samples[37].deviation = 0.0042;   // the high point
  data.samples[300].deviation = -0.0035;  // the low point
  const Drawing d = apps::PlaneMapDrawing(data);
  ExpectReadable(d, "plane");
  EXPECT_TRUE(HasText(d, "high +0.0042"));
  EXPECT_TRUE(HasText(d, "low -0.0035"));
  // The colour scale is tight: +-0.005, not +-0.01.
  EXPECT_TRUE(HasText(d, "coloured from -0.005 to 0.005 mm")) << Texts(d).join(" | ").toStdString();
  // One ring about each of the two extremes.
  EXPECT_EQ(d.rings.size(), 2u);
}

TEST(Plots, ProfileScaleTightAndExtremesNamed) {
  apps::ProfilePlotData data;
  data.title = "Straightness";
  // 101 points with X from -25 to 25 in 0.5 steps. At i = 8 the value is 0.005 sin 1.6, about
  // 0.0049979, which rounds to +0.005; a label of 0.010 would mean a scale twice the data.
  for (int i = 0; i <= 100; ++i) data.raw.push_back({i * 0.5 - 25, 0.005 * std::sin(i * 0.2)});
  const Drawing d = apps::ProfileDrawing(data);
  ExpectReadable(d, "line");
  EXPECT_TRUE(HasText(d, "+0.005"));
  EXPECT_FALSE(HasText(d, "0.010"));
  EXPECT_TRUE(HasText(d, "highest +0.005"));
  EXPECT_TRUE(HasText(d, "lowest -0.005"));
}

TEST_F(PlotsOnFiles, SegmentPathHasAPlot) {
  std::vector<Point3> points;
  // 41 points every 0.5 mm from X 150 to X 170 at Y 40, Z 5; the instruction's end point is X170.
  for (int i = 0; i <= 40; ++i) points.push_back({150 + 0.5 * i, 40, 5});
  Use("ScanSegment", "0.5,AM X170,Y40,Z5", points);
  apps::SegmentReport report;
  report.Measure(c_);
  EXPECT_FALSE(report.PlotCaption().isEmpty());
  const apps::PathPlotData data = report.PlotData();
  // The path plot keeps one point for each scanned point.
  EXPECT_EQ(data.points.size(), points.size());
  const Drawing d = apps::PathDrawing(data);
  ExpectReadable(d, "segment");
  EXPECT_TRUE(HasText(d, "start"));
  EXPECT_TRUE(HasText(d, "X (mm)"));
}

TEST(Plots, EveryKindOfReportDrawsAPlot) {
  // Each class name that ReportedClasses lists must give a report whose PlotCaption is not empty.
  for (const QString& name : apps::ReportedClasses())
    EXPECT_FALSE(apps::CreateFeatureReport(name)->PlotCaption().isEmpty()) << name.toStdString();
}

}  // namespace
