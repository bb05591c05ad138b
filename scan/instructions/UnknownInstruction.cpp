/*
 * Reads an unknown-contour instruction. It splits the text on commas and upper-cases every field.
 * It refuses a bad field count, then a pacing other than S, then an unknown direction, then a zero
 * spacing. Only after these checks does it fill the three vectors and the mode. RetractAtEnd reads
 * field 13 later from the stored fields.
 */
#include "scan/instructions/UnknownInstruction.h"

#include <algorithm>
#include <iterator>

#include "support/TextRules.h"

namespace instructions {

namespace {

// Fields are upper-cased before this lookup, so "+x" matches "+X".
const char* const kDirections[] = {"X", "+X", "-X", "Y", "+Y", "-Y", "Z", "+Z", "-Z"};

}  // namespace

// Indexes field 13 directly; this holds only for an instruction read successfully, which has at
// least 15 fields.
bool UnknownInstruction::RetractAtEnd() const { return support::TextToBoolean(fields[13]); }

Parsed<UnknownInstruction> ReadUnknownInstruction(std::string_view instruction) {
  return ReadGuarded<UnknownInstruction>([&]() -> Parsed<UnknownInstruction> {
    UnknownInstruction u;
    std::vector<std::string>& fields = u.fields;
    const int count = support::SplitText(instruction, ",", fields);
    for (std::string& field : fields) field = support::UpperText(field);
    // A count that differs from the number of fields stored is refused, together with any count
    // other than 15 or 16.
    const bool complete = static_cast<int>(fields.size()) == count;
    if (!complete || (count != 15 && count != 16)) {
      return Refusal{"the instruction has " + std::to_string(count) + " fields; an unknown contour takes 15 or 16"};
    }
    // APPEND counts only as the 16th field. Any other 16th field is accepted, with append left
    // false.
    u.append = count == 16 && fields[15] == "APPEND";
    u.direction = fields[2];
    u.spacing = support::LeadingNumber(fields[3]);
    const bool knownDirection =
        std::find(std::begin(kDirections), std::end(kDirections), u.direction) != std::end(kDirections);
    if (fields[1] != "S") return Refusal{"the pacing '" + fields[1] + "' is not S"};
    if (!knownDirection) return Refusal{"the direction '" + u.direction + "' is not one the track knows"};
    if (u.spacing == 0) return Refusal{"the point spacing '" + fields[3] + "' is 0"};
    // Reads three consecutive fields as a vector: 4–6 are the start, 7–9 the normal and 10–12 the
    // end. Field 0 is never read.
    const auto vectorAt = [&fields](int first) {
      return ScanMath::Vector{support::LeadingNumber(fields[first]), support::LeadingNumber(fields[first + 1]),
                              support::LeadingNumber(fields[first + 2])};
    };
    u.start = vectorAt(4);
    u.normal = vectorAt(7);
    u.end = vectorAt(10);
    // The mode is stored without any check.
    u.mode = fields[14];
    return u;
  });
}

FieldGuide UnknownFieldGuide() {
  return {"ScanUnknown",
          "an unknown contour, followed from a start to an end point",
          "15 or 16",
          {{"0", "read without effect"},
           {"1", "S"},
           {"2", "direction: X, +X, -X, Y, +Y, -Y, Z, +Z, -Z"},
           {"3", "point increment, not 0"},
           {"4-6", "start point on the surface"},
           {"7-9", "surface direction at the start, away from the material"},
           {"10-12", "end point"},
           {"13", "True to move back off the surface at the end"},
           {"14", "INTERNAL or USER"},
           {"15", "optional: APPEND"}},
          {"\"C1,S,+X,0.2,200,10,0,0,-1,0,220,10,0,False,USER\"  (the lower side of the built-in "
           "scene's hexagon)"}};
}

}  // namespace instructions
