// The reports' form evaluation on scans of the built-in part: every figure
// names its criterion, the minimum zone is never wider than the least
// squares, the inscribed and circumscribed sizes bracket the least-squares
// one, and the bore's three lobes of 5 um show in its harmonics.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

// Runs one scan of the built-in part and returns the "evaluation" object of its report. A report
// that cannot be opened gives an empty object, which the parametrised test asserts against.
QJsonObject Evaluation(const QString& className, const QString& instruction) {
  Tracera t;
  const Result r = t.Run({"run", className, instruction, "--quiet", "--report", "r.json"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  QFile f(t.Path("r.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object()["evaluation"].toObject();
}

struct Scan {
  const char* name;
  const char* className;
  const char* instruction;
  bool sizes;  // the kind has inscribed and circumscribed elements
};

class FormCriteria : public testing::TestWithParam<Scan> {};

TEST_P(FormCriteria, MinimumZoneWithinLeastSquaresAndSizesBracketed) {
  const Scan& s = GetParam();
  const QJsonObject e = Evaluation(s.className, s.instruction);
  ASSERT_FALSE(e.isEmpty());
  EXPECT_EQ(e["formCriterion"].toString(), "MZ");
  const QJsonObject criteria = e["criteria"].toObject();
  const double mz = criteria["MZ"].toObject()["form"].toDouble(-1);
  const double ls = criteria["LS"].toObject()["form"].toDouble(-1);
  ASSERT_GT(mz, 0);
  // The 1e-12 allows for rounding in the last digit.
  EXPECT_LE(mz, ls + 1e-12);
  EXPECT_EQ(criteria["LS"].toObject()["meaning"].toString(), "least squares");
  EXPECT_TRUE(criteria["LS"].toObject().contains("sigma"));
  // The MI criterion must be present exactly when the case says the kind has sizes.
  EXPECT_EQ(criteria.contains("MI"), s.sizes);
  if (s.sizes) {
    const double mi = criteria["MI"].toObject()["diameter"].toDouble();
    const double d = criteria["LS"].toObject()["diameter"].toDouble();
    const double mc = criteria["MC"].toObject()["diameter"].toDouble();
    EXPECT_LE(mi, d);
    EXPECT_LE(d, mc);
  }
}

TEST(FormCriteriaOfAnArc, GivesNoInscribedOrCircumscribedSize) {
  // Fields 45 and 90 ask for an arc of 90 deg starting at 45 deg, so neither sizes nor harmonics
  // are given.
  const QJsonObject e = Evaluation("ScanCircle", "INT,PA,1,10,20,0,25,45,90");
  EXPECT_TRUE(e["criteria"].toObject().contains("MZ"));
  EXPECT_FALSE(e["criteria"].toObject().contains("MI"));
  EXPECT_FALSE(e.contains("harmonics"));
}

// Lets gtest print a Scan by its name in failure messages instead of as raw bytes.
void PrintTo(const Scan& s, std::ostream* os) { *os << s.name; }

INSTANTIATE_TEST_SUITE_P(
    BuiltInPart, FormCriteria,
    testing::Values(Scan{"Bore", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", true},
                    Scan{"Circle3D", "ScanCircle3D", "INT,PA,2,250,75,5,0,-0.6,0.8,20,0", false},
                    Scan{"Cylinder", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0", true},
                    Scan{"Cone", "ScanCone", "EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0", false},
                    Scan{"Ball", "ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,25,0", false},
                    Scan{"Plane", "ScanPlane", "PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0", false},
                    Scan{"Line", "ScanLine", "PX,0.5,85,130,0,135,130,0,-Y", false}),
    [](const testing::TestParamInfo<Scan>& info) { return std::string(info.param.name); });

TEST(FormCriteriaOfTheBore, ThreeLobesShowInTheHarmonicsAndTheGaussianFilterIsNamed) {
  // UND,15 adds a filter with cutoff 15, which the report describes in its filter object.
  const QJsonObject e = Evaluation("ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15");
  double third = 0, others = 0;
  for (const QJsonValue& h : e["harmonics"].toArray()) {
    const int order = h.toObject()["order"].toInt();
    const double amplitude = h.toObject()["amplitude"].toDouble();
    // The largest amplitude of any order other than 3 stands for all the rest.
    if (order == 3)
      third = amplitude;
    else
      others = std::max(others, amplitude);
  }
  EXPECT_NEAR(third, 0.005, 0.0005);
  EXPECT_LT(others, 0.001);
  const QJsonObject filter = e["filter"].toObject();
  EXPECT_TRUE(filter["type"].toString().startsWith("Gaussian"));
  EXPECT_EQ(filter["cutoff"].toDouble(), 15);
  EXPECT_EQ(filter["transmissionAtCutoff"].toDouble(), 0.5);
  // Filtered above 15 UPR the lobes stay and the noise goes: the filtered
  // form lies between the lobes' own 2 x 5 um and the raw form.
  EXPECT_GT(filter["form"].toDouble(), 0.009);
  EXPECT_LT(filter["form"].toDouble(), e["criteria"].toObject()["LS"].toObject()["form"].toDouble());
}

TEST(FormCriteriaOfTheEllipse, GivesTheFittedCentreAxesAndRotation) {
  const QJsonObject e = Evaluation("ScanEllipse", "INT,PA,2,160,20,0,15,10,0");
  const QJsonObject ls = e["criteria"].toObject()["LS"].toObject();
  const QJsonArray centre = ls["centre"].toArray();
  // The fitted centre and semi-axes match the instruction's 160, 20 and 15, 10 to within 0.001.
  EXPECT_NEAR(centre[0].toDouble(), 160, 0.001);
  EXPECT_NEAR(centre[1].toDouble(), 20, 0.001);
  const QJsonArray axes = ls["semiAxes"].toArray();
  EXPECT_NEAR(axes[0].toDouble(), 15, 0.001);
  EXPECT_NEAR(axes[1].toDouble(), 10, 0.001);
  EXPECT_TRUE(ls.contains("rotation"));
}

}  // namespace
