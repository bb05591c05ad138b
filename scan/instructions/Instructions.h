// Every kind's instruction unit, and the field guides in the order
// `tracera list` shows the scan classes.
#pragma once

#include <vector>

#include "scan/instructions/Circle3DInstruction.h"
#include "scan/instructions/CircleInstruction.h"
#include "scan/instructions/CircPlaneInstruction.h"
#include "scan/instructions/EllipseInstruction.h"
#include "scan/instructions/InstructionText.h"
#include "scan/instructions/LevelInstruction.h"
#include "scan/instructions/LineInstruction.h"
#include "scan/instructions/PlaneInstruction.h"
#include "scan/instructions/SegmentInstruction.h"
#include "scan/instructions/SphereInstruction.h"
#include "scan/instructions/UnknownInstruction.h"

namespace instructions {

// The field guides of the eleven scan classes, in the listing's order.
std::vector<FieldGuide> ScanFieldGuides();

// Why a scan class (its name without "AgentTracera.") refuses the
// instruction before sending anything, as the class's unit reads it; an
// empty reason when it takes it, or for a name that is no scan class.
Refusal InstructionRefusal(std::string_view className, std::string_view text);
// The reason alone.
std::string RefusalReason(std::string_view className, std::string_view text);

}  // namespace instructions
