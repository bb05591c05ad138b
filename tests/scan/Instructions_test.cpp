// Each kind's instruction read by its unit: what it takes (the fields it
// gives the scan) and what it refuses, with the reason naming the field, its
// value and the rule; a field the reading cannot take at all stops it with
// the run-time error the scan reports.
#include "scan/instructions/Instructions.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/TextRules.h"

namespace {

using namespace instructions;

// --- Refusals of every kind, as one table --------------------------------------

struct RefusalCase {
  // Becomes the test's name through the generator at the end of the instantiation, so each row
  // needs a distinct name made only of letters, digits and underscores.
  const char* name;
  // The scan class handed to RefusalReason; it picks which kind's reading and rules the
  // instruction goes through.
  const char* className;
  // The raw field text as a host would pass it, with its blanks and letter case, since several
  // rows test how those are treated.
  const char* instruction;
  const char* reason;  // "" when the unit takes it
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// The comparison is on the whole text, so any change to a reason's wording, quoting or number
// format fails its row. The sentence-case reasons, such as "Type mismatch" or "Overflow converting
// to Integer", are the run-time errors that stopped the reading, returned in the same place as the
// unit's own refusals.
TEST_P(Refusals, NameTheFieldItsValueAndTheRule) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(RefusalReason(c.className, c.instruction), c.reason);
}

// Within a kind, the rows show which check wins when several fields are bad. For example, in
// CircleSideAfterTheRest the side is bad but the lower-case "pa" passes, so pacing is checked
// first. Rows named PassesHere are taken by the reading although a field looks wrong, because that
// check is only made after the save.
INSTANTIATE_TEST_SUITE_P(
    Instructions, Refusals,
    ::testing::Values(
        // Circle: the checks in the scan's order; pacing before side.
        RefusalCase{"CircleSound", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15", ""},
        RefusalCase{"CircleEightFields", "ScanCircle", "INT,PA,1,10,20,0,25,0",
                    "the instruction has 8 fields; a circle takes at least 9"},
        RefusalCase{"CirclePacing", "ScanCircle", "BORE,PX,1,10,20,0,25,0,0", "the pacing 'PX' is not PA or PS"},
        RefusalCase{"CircleIncrement", "ScanCircle", "INT,PA,0,10,20,0,25,0,0",
                    "the increment '0' is 0; the points need a spacing"},
        RefusalCase{"CircleDiameter", "ScanCircle", "INT,PA,1,10,20,0,-25,0,0",
                    "the diameter '-25' is not above 0"},
        RefusalCase{"CircleSideAfterTheRest", "ScanCircle", "BORE,pa,1,10,20,0,25,0,0",
                    "the side 'BORE' is not INT or EXT"},
        RefusalCase{"CircleClosingCommaIsAnError", "ScanCircle", "INT,PA,1,10,20,0,25,0,",
                    "The instruction has no field 8"},
        RefusalCase{"CircleTwelveFieldsReadNoOptions", "ScanCircle", "ext,PS,1,10,20,0,25,0,0,UND,15,SIG", ""},
        // Circle in 3D.
        RefusalCase{"Circle3DSound", "ScanCircle3D", "INT,PA,2,250,75,5,0,-0.6,0.8,20,0", ""},
        RefusalCase{"Circle3DTenFields", "ScanCircle3D", "INT,PA,2,250,75,5,0,-0.6,0.8,20",
                    "the instruction has 10 fields; a circle in 3D takes at least 11"},
        RefusalCase{"Circle3DPacingValue", "ScanCircle3D", "INT,PS,0,250,75,5,0,-0.6,0.8,20,0",
                    "the pacing value '0' is 0; the points need a spacing"},
        RefusalCase{"Circle3DSide", "ScanCircle3D", "MID,PA,2,250,75,5,0,-0.6,0.8,20,0",
                    "the side 'MID' is not INT or EXT"},
        // Circular plane: only the pacing's first two letters count.
        RefusalCase{"CircPlaneSound", "ScanCircPlane", " psx,0.5,3,260,140,5,0,0,1,36,12", ""},
        RefusalCase{"CircPlaneCount", "ScanCircPlane", "PS,0.5,3,260,140,5,0,0,1,36",
                    "the instruction has 10 fields; a circular plane takes 11"},
        RefusalCase{"CircPlaneRings", "ScanCircPlane", "PS,0.5,0.4,260,140,5,0,0,1,36,12",
                    "the number of rings '0.4' is not above 0"},
        RefusalCase{"CircPlaneDiameters", "ScanCircPlane", "PS,0.5,3,260,140,5,0,0,1,36,0",
                    "the diameters '36' and '0' are not both above 0"},
        RefusalCase{"CircPlaneTooManyPoints", "ScanCircPlane", "PA,0.0001,30000,260,140,5,0,0,1,36,12",
                    "the 30000 rings at the pacing value '0.0001' would give about 1.08e+11 points, more than "
                    "the 5000000 the controller's point table holds"},
        RefusalCase{"CircPlaneRingsOverflow", "ScanCircPlane", "PS,0.5,40000,260,140,5,0,0,1,36,12",
                    "Overflow converting to Integer"},
        // Cylinder: the side first, the pacing keyword only after the save.
        RefusalCase{"CylinderSound", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,15", ""},
        RefusalCase{"CylinderUnknownPacingPassesHere", "ScanCylinder", "INT,PQ,2,4,10,80,-35,0,0,1,30,30,0", ""},
        RefusalCase{"CylinderCount", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND",
                    "the instruction has 14 fields; a cylinder takes 13, 15, 16 or 18"},
        RefusalCase{"CylinderSide", "ScanCylinder", "IN,PA,0,1,10,80,-35,0,0,1,30,30,0",
                    "the side 'IN' is not INT or EXT"},
        RefusalCase{"CylinderLevels", "ScanCylinder", "EXT,PA,2,1,10,80,-35,0,0,1,30,30,0",
                    "the number of levels '1' is below 2"},
        RefusalCase{"CylinderAxis", "ScanCylinder", "EXT,PA,2,3,10,80,-35,0,0,2,30,30,0",
                    "the axis '0','0','2' is not a unit vector"},
        RefusalCase{"CylinderBreakFrequencyNoNumber", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,x",
                    "Type mismatch"},
        // Cone: the pacing first; the length 0 only after the save.
        RefusalCase{"ConeSound", "ScanCone", "EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0", ""},
        RefusalCase{"ConeZeroLengthPassesHere", "ScanCone", "EXT,PA,2,3,110,20,-18,0,0,1,29,21,0,0", ""},
        RefusalCase{"ConePacing", "ScanCone", "BORE,PQ,2,3,110,20,-18,0,0,1,29,21,16,0",
                    "the pacing 'PQ' is not PA or PS"},
        RefusalCase{"ConeDiameters", "ScanCone", " ext , pa ,2,3,110,20,-18,0,0,1,0,-2,16,0",
                    "neither diameter '0' nor '-2' is above 0"},
        RefusalCase{"ConeSideTrimmed", "ScanCone", " ext ,PA,2,3,110,20,-18,0,0,1,29,21,16,0", ""},
        // Ellipse: exactly eight commas and something after the last.
        RefusalCase{"EllipseSound", "ScanEllipse", "INT,PS,1,160,20,0,15,10,0", ""},
        RefusalCase{"EllipseClosingComma", "ScanEllipse", "INT,PS,1,160,20,0,15,10, ",
                    "the instruction does not have the 9 fields an ellipse takes"},
        RefusalCase{"EllipseAxes", "ScanEllipse", "INT,PA,2,160,20,0,15,-1,0",
                    "the axes '15' and '-1' are not both above 0"},
        RefusalCase{"EllipseFewSteps", "ScanEllipse", "INT,PS,30,160,20,0,15,10,0",
                    "the spacing '30' gives fewer than 5 points round the ellipse"},
        RefusalCase{"EllipsePacingAfterAxes", "ScanEllipse", "INT,PZ,2,160,20,0,15,10,0",
                    "the pacing 'PZ' is not PA or PS"},
        // Line.
        RefusalCase{"LineSound", "ScanLine", "PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5", ""},
        RefusalCase{"LinePacing", "ScanLine", "PQ,0.5,85,130,0,135,130,0,-Y",
                    "the pacing 'PQ' is not PX, PY, PZ or PS"},
        RefusalCase{"LineSpacing", "ScanLine", "PX,0,85,130,0,135,130,0,-Y", "the point spacing '0' is 0"},
        RefusalCase{"LineSide", "ScanLine", "PX,0.5,85,130,0,135,130,0,-W",
                    "the side '-W' is not an axis direction (X, +X, -X, Y, +Y, -Y, Z, +Z or -Z)"},
        // Plane.
        RefusalCase{"PlaneSound", "ScanPlane", "ps,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0", ""},
        RefusalCase{"PlaneBlankBeforePacing", "ScanPlane", " PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0",
                    "the pacing ' PS' is not PS"},
        RefusalCase{"PlaneLines", "ScanPlane", "PS,0.5,1,142,62,0,0,0,1,178,62,0,142,98,0",
                    "the number of lines '1' is below 2"},
        RefusalCase{"PlaneNoLength", "ScanPlane", "PS,0.5,9,142,62,0,0,0,1,142,62,0,142,98,0",
                    "the end of the first line is its start point: the line has no length"},
        RefusalCase{"PlaneNormalAlongLine", "ScanPlane", "PS,0.5,9,142,62,0,1,0,0,178,62,0,142,98,0",
                    "the normal '1','0','0' runs along the first line"},
        // Segment.
        RefusalCase{"SegmentNewPath", "ScanSegment", " 0 ", ""},
        RefusalCase{"SegmentSound", "ScanSegment", "0.5,am X205,Y9.3,Z0", ""},
        RefusalCase{"SegmentSpacing", "ScanSegment", "0,AM X205", "the point spacing '0' is 0"},
        RefusalCase{"SegmentMove", "ScanSegment", "0.5, VM X205 ", "the move 'VM X205' is neither an AM nor a WM move"},
        RefusalCase{"SegmentNoComma", "ScanSegment", "0.5 AM X205", "A segment needs a spacing and a move command"},
        // Sphere.
        RefusalCase{"SphereSound", "ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15", ""},
        RefusalCase{"SphereSpacing", "ScanSphere", "EXT,-0.5,4,110,80,0,0,0,1,25,0",
                    "the point spacing '-0.5' is not above 0"},
        RefusalCase{"SphereDiameter", "ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,0,0",
                    "the diameter '0' is not above 0"},
        RefusalCase{"SphereNoRowsPassesHere", "ScanSphere", "EXT,0.5,0,110,80,0,0,0,1,25,0", ""},
        // Unknown contour: every field upper-cased, a closing comma refused.
        RefusalCase{"UnknownSound", "ScanUnknown", "c1,s,+x,0.2,200,10,0,0,-1,0,220,10,0,false,user", ""},
        RefusalCase{"UnknownClosingComma", "ScanUnknown", "C1,S,+X,0.2,200,10,0,0,-1,0,220,10,0,False,",
                    "the instruction has 15 fields; an unknown contour takes 15 or 16"},
        RefusalCase{"UnknownPacing", "ScanUnknown", "C1,T,+W,0,200,10,0,0,-1,0,220,10,0,False,USER",
                    "the pacing 'T' is not S"},
        RefusalCase{"UnknownDirection", "ScanUnknown", "C1,S,+W,0,200,10,0,0,-1,0,220,10,0,False,USER",
                    "the direction '+W' is not one the track knows"},
        RefusalCase{"UnknownSpacing", "ScanUnknown", "C1,S,-Y,0,200,10,0,0,-1,0,220,10,0,False,USER",
                    "the point spacing '0' is 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What the units give the scans ---------------------------------------------

TEST(CircleInstruction, OptionsGoByTheFieldCount) {
  // Thirteen fields read both option pairs. The side "int" comes back upper-cased and PS gives
  // sense -1. The increment -2 keeps its sign, and the radius is the diameter 25 halved to 12.5.
  // The start angle is 30. "und,50" and "sig,n3" set both options, and the code "n3" keeps its
  // lower case.
  const auto both = ReadCircleInstruction("int,ps,-2,10,20,0,25,30,0,und,50,sig,n3");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->side, "INT");
  EXPECT_EQ(both->sense, -1);
  EXPECT_EQ(both->increment, -2);
  EXPECT_EQ(both->radius, 12.5);
  EXPECT_EQ(both->startAngle, 30);
  EXPECT_EQ(both->sweep, 360);  // 0 as given
  EXPECT_TRUE(both->und);
  EXPECT_EQ(both->cutoff, 50);
  EXPECT_TRUE(both->sig);
  EXPECT_EQ(both->sigCode, "n3");

  // With 13 fields the first pair must be UND: SIG there is not read.
  const auto swapped = ReadCircleInstruction("EXT,PA,1,10,20,0,25,0,0,SIG,P2,UND,15");
  // PA gives sense 1. Because SIG sits in the UND place, neither flag is set, and the trailing
  // UND,15 is not read either.
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->sense, 1);
  EXPECT_FALSE(swapped->und);
  EXPECT_FALSE(swapped->sig);
}

TEST(Circle3DInstruction, TheFirstPairDecidesWhatTheSecondAdds) {
  // Eighteen fields: after the sweep 180 come the direction point 250,85,10 and two pairs. The
  // first pair, SIG,P4, sets sig and its code, and the second SIG,P9 does not replace it. No UND
  // appears, so und stays false.
  const auto p = ReadCircle3DInstruction("INT,PA,1,250,75,5,0,-0.6,0.8,20,180,250,85,10,SIG,P4,SIG,P9");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->hasPoint);
  EXPECT_TRUE(p->sig);
  EXPECT_EQ(p->sigCode, "P4");
  EXPECT_FALSE(p->und);
  // The arc is centred on the direction point.
  EXPECT_NEAR(p->endAngle - p->startAngle, 180, 1e-12);
  const auto none = ReadCircle3DInstruction("INT,PA,1,250,75,5,0,-0.6,0.8,20,90,UND");
  ASSERT_TRUE(none);  // 12 fields: nothing after the sweep is read
  EXPECT_FALSE(none->und);
  EXPECT_EQ(none->startAngle, 0);
  EXPECT_EQ(none->endAngle, 360);
}

TEST(LevelInstructions, ThePointAndTheFilterGoByTheFieldCount) {
  // Eighteen fields: the point 10,95,-20 and then the pair und,15. The pair sets the filter with
  // break frequency 15, and the radius is the diameter 30 halved. Sixteen fields would give the
  // point alone, as the accepted counts 13, 15, 16 and 18 in the table suggest.
  const auto cylinder = ReadCylinderInstruction("INT,PS,0.5,3,10,80,-35,0,0,1,30,30,400,10,95,-20,und,15");
  ASSERT_TRUE(cylinder);
  ASSERT_TRUE(cylinder->point.has_value());
  EXPECT_EQ((*cylinder->point)[1], 95);
  EXPECT_TRUE(cylinder->filter);
  EXPECT_EQ(cylinder->breakFrequency, 15);
  EXPECT_EQ(cylinder->sweep, 360);  // more than 360 as given
  EXPECT_EQ(cylinder->radius, 15);

  // Sixteen fields give a pair whose keyword LP is not UND, so no filter is set. The two radii are
  // the diameters 29 and 21 halved, giving 14.5 and 10.5.
  const auto cone = ReadConeInstruction("EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0,LP,5");
  ASSERT_TRUE(cone);
  EXPECT_FALSE(cone->filter);  // the pair's keyword is not UND
  EXPECT_EQ(cone->radius0, 14.5);
  EXPECT_EQ(cone->radius1, 10.5);
}

TEST(ConeInstruction, TheLevelCountIsReadInTheUsersLocale) {
  // The separator is restored before any assertion, because an ASSERT that failed first would
  // otherwise leave the comma separator in place for every later test.
  support::SetDecimalSeparator(",");
  const auto parsed = ReadConeInstruction("EXT,PA,2,3.4,110,20,-18,0,0,1,29,21,16,0");
  support::SetDecimalSeparator("");
  // "3.4" is no number where the separator is a comma.
  ASSERT_FALSE(parsed);
  // The reading stopped at the level count, so the refusal is that conversion's run-time error,
  // checked here by its number.
  EXPECT_EQ(parsed.refusal().errorNumber, 13);
}

TEST(LineInstruction, TheCutoffIsReadOnlyWhenAsked) {
  // Eleven fields with an empty last one: the reading still succeeds. The side "-y" is upper-cased
  // and mapped to the direction (0,-1,0). Only asking for the cutoff wavelength raises the
  // run-time error.
  const auto line = ReadLineInstruction("PX,0.5,85,130,0,135,130,0,-y,RWC,");
  ASSERT_TRUE(line);  // the missing cutoff is the filter's trouble, after the save
  EXPECT_TRUE(line->filter);
  EXPECT_EQ(line->side, "-Y");
  EXPECT_EQ(line->sideDirection, (ScanMath::Vector{0, -1, 0}));
  EXPECT_THROW(line->CutoffWavelength(), support::RuntimeError);
}

// carried is what LineCutoffCarried is expected to return for this point increment and cutoff.
struct CutoffCase {
  double increment;
  double cutoff;
  bool carried;
};
class LineCutoffRule : public ::testing::TestWithParam<CutoffCase> {};
// With increment 0.1, twice the increment is 0.2. A cutoff of 0.2 is refused and 0.21 is carried,
// so the bound itself is excluded. A cutoff of 0 is carried and -2.5 is not.
TEST_P(LineCutoffRule, TakesWavesLongerThanTwoIncrements) {
  EXPECT_EQ(LineCutoffCarried(GetParam().increment, GetParam().cutoff), GetParam().carried);
}
// Rows are named Case0 to Case4 by index, since their doubles cannot form test names.
INSTANTIATE_TEST_SUITE_P(Instructions, LineCutoffRule,
                         ::testing::Values(CutoffCase{0.1, 2.5, true}, CutoffCase{0.1, 0, true},
                                           CutoffCase{0.1, 0.2, false}, CutoffCase{0.1, 0.21, true},
                                           CutoffCase{0.1, -2.5, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(CircleOptions, TheFilterCutoffsAndTheirPointDensities) {
  // These are boundary pairs. 2500 allows a cutoff of 500, while one fewer drops to 150. 75 allows
  // 15, while 74 allows none, returned as 0. Each step therefore begins exactly at its value.
  EXPECT_EQ(MaxFilterCutoff(2500), 500);
  EXPECT_EQ(MaxFilterCutoff(2499), 150);
  EXPECT_EQ(MaxFilterCutoff(75), 15);
  EXPECT_EQ(MaxFilterCutoff(74), 0);
  // Only cutoffs in the filter's table count: 150 is one of them and 16 is not.
  EXPECT_TRUE(IsFilterCutoff(150));
  EXPECT_FALSE(IsFilterCutoff(16));
}

TEST(UnknownInstruction, TheRetractFieldIsReadOnlyAtTheEnd) {
  // Sixteen fields, so the last one "append" sets append despite its lower case, and the mode
  // "USER" is read. The retract field "perhaps" is no boolean, yet the reading succeeds, because
  // only RetractAtEnd converts it and raises the run-time error.
  const auto u = ReadUnknownInstruction("C1,S,+X,0.2,200,10,0,0,-1,0,220,10,0,perhaps,USER,append");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->append);
  EXPECT_EQ(u->mode, "USER");
  EXPECT_THROW(u->RetractAtEnd(), support::RuntimeError);
}

TEST(FieldGuides, EveryScanClassHasOneWithExamplesTheUnitTakes) {
  const std::vector<FieldGuide> guides = ScanFieldGuides();
  // Eleven guides, as many as the kinds covered by the refusal table above.
  ASSERT_EQ(guides.size(), 11u);
  for (const FieldGuide& g : guides) {
    ASSERT_FALSE(g.examples.empty()) << g.className;
    for (const std::string& e : g.examples) {
      // An example is a quoted instruction followed by what it measures.
      const auto open = e.find('"');
      // With a quote, the text is whatever lies between the first quote and the next one. Without
      // a quote, it runs up to the first blank, or to the end when there is none. For example,
      // "\"INT,PS,1,160,20,0,15,10,0\" an ellipse" gives INT,PS,1,160,20,0,15,10,0.
      const std::string text =
          open == std::string::npos ? e.substr(0, e.find(' ')) : e.substr(open + 1, e.find('"', open + 1) - open - 1);
      // Each example must be taken by the same RefusalReason the table uses. On failure, the
      // stream names the class and the refused text.
      EXPECT_EQ(RefusalReason(g.className, text), "") << g.className << ": " << text;
    }
  }
}

}  // namespace
