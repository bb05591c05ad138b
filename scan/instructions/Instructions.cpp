/*
 * Collects the field guides in the listing's order and sends each scan class name to its kind's
 * reader. This tells a caller whether an instruction would be refused without going through the
 * scan classes.
 */
#include "scan/instructions/Instructions.h"

namespace instructions {

std::vector<FieldGuide> ScanFieldGuides() {
  return {CircleFieldGuide(),   Circle3DFieldGuide(), CircPlaneFieldGuide(), ConeFieldGuide(),
          CylinderFieldGuide(), EllipseFieldGuide(),  LineFieldGuide(),      PlaneFieldGuide(),
          SegmentFieldGuide(),  SphereFieldGuide(),   UnknownFieldGuide()};
}

namespace {

// A reading that took the instruction gives an empty Refusal, so callers decide by whether the
// reason is empty.
template <class Fields>
Refusal ReasonOf(const Parsed<Fields>& parsed) {
  return parsed ? Refusal() : parsed.refusal();
}

}  // namespace

// The name must match exactly, case included. Any other name returns the empty Refusal, which
// looks the same as an accepted instruction.
Refusal InstructionRefusal(std::string_view className, std::string_view text) {
  if (className == "ScanCircle") return ReasonOf(ReadCircleInstruction(text));
  if (className == "ScanCircle3D") return ReasonOf(ReadCircle3DInstruction(text));
  if (className == "ScanCircPlane") return ReasonOf(ReadCircPlaneInstruction(text));
  if (className == "ScanCone") return ReasonOf(ReadConeInstruction(text));
  if (className == "ScanCylinder") return ReasonOf(ReadCylinderInstruction(text));
  if (className == "ScanEllipse") return ReasonOf(ReadEllipseInstruction(text));
  if (className == "ScanLine") return ReasonOf(ReadLineInstruction(text));
  if (className == "ScanPlane") return ReasonOf(ReadPlaneInstruction(text));
  if (className == "ScanSegment") return ReasonOf(ReadSegmentInstruction(text));
  if (className == "ScanSphere") return ReasonOf(ReadSphereInstruction(text));
  if (className == "ScanUnknown") return ReasonOf(ReadUnknownInstruction(text));
  return {};
}

// Drops the error number and source, so a refusal that came from a run-time error reads only as
// its description.
std::string RefusalReason(std::string_view className, std::string_view text) {
  return InstructionRefusal(className, text).reason;
}

}  // namespace instructions
