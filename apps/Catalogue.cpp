/*
 * Holds the catalogue of scan command classes, each with its feature, accepted field counts,
 * per-field meanings and example instructions, and derives from it both the help text and a first
 * check of an instruction. MakeClasses builds the list and CommandClasses keeps it in a
 * function-local static, so pointers returned by FindCommandClass stay valid for the rest of the
 * run. ClassText and ListText format the entries for display. InstructionProblem parses the
 * fieldCount strings and searches the meaning texts for its numeric rules, so the wording of these
 * strings is part of the checking logic.
 */
#include "apps/Catalogue.h"

#include <QRegularExpression>

namespace apps {

namespace {

// Each field row has a position: a single number, a range such as "3-5", an open range such as
// "11-", or an empty position for a continuation line of the row above. Only single-number
// positions take part in InstructionProblem's value checks; the other rows are help text only.
// Each fieldCount must keep the shape InstructionProblem parses: numbers separated by commas or
// "or", with " or more" or " and more" for an open count. Parenthesised remarks are stripped
// before parsing.
std::vector<CommandClass> MakeClasses() {
  std::vector<CommandClass> c;
  // The fieldCount "one word" is compared literally in ClassText and InstructionProblem: it prints
  // a one-word instruction line and skips every check, so any Agent instruction passes. The
  // accepted words sit in rows with empty positions, and the examples are the bare words, which
  // gives lines such as "tracera run Agent TRACKSPEED".
  c.push_back({"Agent", "setup dialogs: scan speeds, track target zone, probe deflection",
               "one word",

               {{"", "TRACKSPEED       the two scan speeds (KS)"},
                {"", "TRACKTARGETZONE  the track move target zone (KT)"},
                {"", "SOFTPROBEDEFLECT the soft probe deflection (KD)"}},
               {"TRACKSPEED", "TRACKTARGETZONE", "SOFTPROBEDEFLECT"}});
  // With "9, 11 or 13", the counts 9, 11 and 13 each fit exactly and 10 or 12 are rejected; these
  // are the counts at which ReadCircleOptions reads UND and SIG. Field 0 starts with "INT ", so
  // its value must be INT or EXT. Field 2 must not be 0 and field 6 must be above 0. For example,
  // "INT,PA,0,10,20,0,25,0,0" is reported as field 2 (increment) being 0.
  c.push_back({"ScanCircle", "a circle (bore or boss) in the working plane", "9, 11 or 13",
               {{"0", "INT (bore) or EXT (boss)"},
                {"1", "PA (field 2 is an angle step, degrees) or PS (a step along the circle)"},
                {"2", "increment, signed, not 0: its sign is the scan direction"},
                {"3-5", "centre X, Y, Z"},
                {"6", "diameter, greater than 0"},
                {"7", "start angle, degrees from the plane's first axis"},
                {"8", "sweep, degrees; 0 is a full circle"},
                {"9-10", "with 11 fields: UND,cutoff (15, 50, 150 or 500 undulations) or SIG,code (P2, N3...)"},
                {"9-12", "with 13 fields: UND,cutoff,SIG,code"}},
               {"\"INT,PA,1,10,20,0,25,0,0,UND,15\"   (the built-in scene's bore)",
                "\"EXT,PS,0.5,60,20,0,20,0,0,SIG,P3\"  (its boss)"}});
  // "11 or more" admits any count from 11 on, so the rows tied to particular counts, and the
  // not-read rows, are not enforced by the count check. Of the single-position rows, field 0 must
  // be INT or EXT, field 2 must not be 0 and field 9 must be above 0.
  c.push_back({"ScanCircle3D", "a circle or arc in any plane, given by its axis", "11 or more",
               {{"0", "INT (bore) or EXT (boss)"},
                {"1", "PA (field 2 is an angle step, degrees) or PS (a step along the circle)"},
                {"2", "step, not 0"},
                {"3-5", "centre X, Y, Z"},
                {"6-8", "axis: the unit normal of the circle's plane (the probe comes down along it)"},
                {"9", "diameter, greater than 0"},
                {"10", "sweep, degrees; 0 is a full circle. Without a direction point the arc starts at "
                       "angle 0 of the axis frame"},
                {"11-12", "with 13 fields: one pair UND,cutoff (15, 50, 150 or 500 undulations) or "
                          "SIG,code (P3: reject beyond 3 sigma out of the material, N2: 2 sigma into it)"},
                {"11-13", "with 14, 16 or 18 fields: a direction point, the middle of the arc"},
                {"11-14", "with 15 fields: two pairs, UND and SIG in either order"},
                {"14-15", "with 16 fields: one pair"},
                {"14-17", "with 18 fields: two pairs"},
                {"11-", "with 12, 17, 19 or more fields: not read"}},
               {"\"INT,PA,2,250,75,5,0,-0.6,0.8,20,0\"   (the built-in scene's bore on the tilted face)",
                "\"INT,PA,1,250,75,5,0,-0.6,0.8,20,180,250,85,10,SIG,P4,UND,15\"   (its upper half, cleared "
                "and filtered)"}});
  // Exactly 11 fields fit. Field 0 starts with "PA", not INT or EXT, so its value is not checked.
  // The checks that apply are field 1 not 0 and fields 9 and 10 above 0.
  c.push_back({"ScanCircPlane", "a flat round face, along rings about its centre", "11",
               {{"0", "PA (field 1 is an angle step, degrees) or PS (a step along the ring); only the first two "
                      "letters count"},
                {"1", "step, not 0; above 0.254 mm between points the controller's filter is switched off"},
                {"2", "number of rings, at least 1 (rounded to a whole number)"},
                {"3-5", "centre of the face"},
                {"6-8", "axis: the face's normal, out of the material"},
                {"9", "end diameter (the last ring), greater than 0"},
                {"10", "start diameter (the first ring), greater than 0; one ring needs both diameters equal"}},
               {"\"PS,0.5,3,260,140,5,0,0,1,36,12\"  (the built-in scene's round face: rings of diameter 12, 24, "
                "36)",
                "\"PA,2,1,260,140,5,0,0,1,30,30\"    (one ring of diameter 30, a point every 2 degrees)"}});
  // Only the counts 14, 16, 17 and 19 fit, so 15 and 18 are rejected before any field is read.
  // Field 0 is checked for INT or EXT, and because of their meaning texts fields 2 and 12 must not
  // be 0.
  c.push_back({"ScanCone", "a cone (conical hole or external cone) on levels between two sections",
               "14, 16, 17 or 19",
               {{"0", "INT (conical hole) or EXT (external cone)"},
                {"1", "PA (field 2 is the angle between points, degrees) or PS (their spacing on the circle of "
                      "the first diameter, scaled to each level)"},
                {"2", "pacing value, not 0"},
                {"3", "number of levels, at least 2 (rounded to a whole number)"},
                {"4-6", "base centre X, Y, Z: the centre of the first section, height 0"},
                {"7-9", "axis X, Y, Z, a unit vector, from the first section towards the second"},
                {"10", "diameter of the first section (at height 0)"},
                {"11", "diameter of the second section (at height H); one of the two greater than 0"},
                {"12", "length H from the first section to the second (the last level), not 0"},
                {"13", "sweep, degrees; 0 or more than 360 is a full circle"},
                {"14-15", "with 16 fields: UND,break frequency (undulations over the sweep)"},
                {"14-16", "with 17 or 19 fields: a point X, Y, Z; the sweep is centred on its direction"},
                {"17-18", "with 19 fields: UND,break frequency"}},
               {"\"EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0\"         (the built-in scene's cone, 3 levels)",
                "\"EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0,UND,15\"  (the same, filtered)",
                "\"EXT,PS,1,2,110,20,-18,0,0,1,29,21,16,90,110,0,-10,UND,5\"  (a quarter, centred on -Y)"}});
  // The counts 13, 15, 16 and 18 fit exactly; 14 and 17 are rejected. The value checks are field 0
  // as INT or EXT and field 2 not 0. The level count in field 3 is only described.
  c.push_back({"ScanCylinder", "a cylinder (bore or shaft) on levels along its axis", "13, 15, 16 or 18",
               {{"0", "INT (bore) or EXT (shaft)"},
                {"1", "PA (field 2 is the angle between points, degrees) or PS (their spacing on the nominal "
                      "circle)"},
                {"2", "pacing value, not 0"},
                {"3", "number of levels, at least 2 (rounded to a whole number)"},
                {"4-6", "base centre X, Y, Z: the axis point of the first level"},
                {"7-9", "axis X, Y, Z, a unit vector, from the first level towards the last"},
                {"10", "diameter"},
                {"11", "length from the first to the last level"},
                {"12", "sweep, degrees; 0 or more than 360 is a full circle"},
                {"13-14", "with 15 fields: UND,break frequency (undulations over the sweep)"},
                {"13-15", "with 16 or 18 fields: a point X, Y, Z; the sweep is centred on its direction"},
                {"16-17", "with 18 fields: UND,break frequency"}},
               {"\"INT,PA,2,4,10,80,-35,0,0,1,30,30,0\"         (the built-in scene's bore, 4 levels)",
                "\"INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,15\"  (the same, filtered)",
                "\"INT,PS,0.5,3,10,80,-35,0,0,1,30,30,180,10,95,-20\"  (half of it, centred on +Y)"}});
  // Exactly nine fields fit. Field 2 must not be 0, and both half axes, fields 6 and 7, must be
  // above 0. A 0 there gives a message naming the text before the first comma, here "first half
  // axis".
  c.push_back({"ScanEllipse", "an ellipse in the working plane, tracked once round", "9",
               {{"0", "INT (inner contour, a pocket) or EXT (outer contour)"},
                {"1", "PA (field 2 is an angle step about the centre, degrees) or PS (a step along the "
                      "contour; at least 5 steps round)"},
                {"2", "step, not 0: its sign is the scan direction"},
                {"3-5", "centre X, Y, Z"},
                {"6", "first half axis, greater than 0 (along the plane's first axis before rotation)"},
                {"7", "second half axis, greater than 0"},
                {"8", "rotation of the first half axis in the working plane, degrees"}},
               {"\"INT,PA,2,160,20,0,15,10,0\"   (the built-in scene's elliptic pocket)",
                "\"INT,PS,1,160,20,0,15,10,0\"   (the same, a step of about 1 mm)"}});
  // The parenthesised remark is stripped before matching, leaving "9 or more", so any count from 9
  // fits, 10 included. Field 1 must be above 0. Field 8 holds a side such as -Y, which is not a
  // number and so passes the numeric checks. The rows with empty positions continue the text of
  // the row above.
  c.push_back({"ScanLine", "a straight line on a surface, e.g. along a wall", "9 or more (11 to filter)",
               {{"0", "pacing: PX, PY or PZ (a point every increment along that machine axis) or PS (along the path)"},
                {"1", "point increment, greater than 0; the line at least two increments long"},
                {"2-4", "start point X, Y, Z on the surface"},
                {"5-7", "end point X, Y, Z on the surface"},
                {"8", "side of the free space: X, +X, -X, Y, +Y, -Y, Z, +Z, -Z; the probe presses across the line,"},
                {"", "       in the working plane, from that side (a side along the line or along the plane normal"},
                {"", "       gives the side of plane normal x line direction)"},
                {"9-10", "with exactly 11 fields: RWC,cutoff wavelength: the controller fits a line, the deviations"},
                {"", "       across it are low-pass filtered (waves longer than the cutoff kept) and posted back;"},
                {"", "       the cutoff must be longer than two increments"}},
               {"\"PX,0.5,85,130,0,135,130,0,-Y\"          (the built-in scene's wall, from its free side)",
                "\"PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5\"   (the same, smoothed below waves of 2.5 mm)"}});
  // Any count from 15 on fits. Only field 1 is checked, for not being 0; fields 0 and 2 are
  // described but not validated.
  c.push_back({"ScanPlane", "a flat face, along parallel lines run to and fro", "15 or more",
               {{"0", "PS (in any case, with no blank before it)"},
                {"1", "point spacing along the lines, not 0"},
                {"2", "number of lines, at least 2 (rounded to a whole number)"},
                {"3-5", "start of the first line, on the surface"},
                {"6-8", "surface normal, a unit vector out of the material, used as given"},
                {"9-11", "end of the first line, not on its start nor along the normal from it"},
                {"12-14", "a point on the side the lines step to: its distance from the first line is the width; "
                          "on the first line every line runs on it"},
                {"15-", "ignored"}},
               {"\"PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0\"  (the built-in scene's wavy plane: 9 lines of "
                "36 mm across 36 mm)",
                "\"PS,1,5,250,130,5,0,0,1,270,130,5,250,150,5\"     (a square on the round face)"}});
  // The fieldCount text "0, or 2 and more" is compared literally in InstructionProblem to exempt
  // this class from the blank-separator check; rewording it here drops that exemption. As counts
  // it gives 0 exactly, or any count from 2 on.
  c.push_back({"ScanSegment", "one segment of a path built up segment by segment", "0, or 2 and more",
               {{"", "0: start a new path (deletes the point file)"},
                {"0", "point increment, not 0"},
                {"1-", "a move command containing AM or WM, e.g. AM X10,Y0,Z5; the pass starts where the probe"},
                {"", "       stands and needs the surface there: a path is built in a program after a scan that"},
                {"", "       leaves the probe on the part (apps/examples/whole-part.prog)"}},
               {"0   (start a new path)"}});
  // Field 0 starts with "EXT ", so the side check applies and accepts INT or EXT. Fields 1 and 9
  // must be above 0. The minimum of 1 for field 2 is only described.
  c.push_back({"ScanSphere", "a sphere (ball or cavity) along meridian rows over its pole", "11 or more (13 with UND)",
               {{"0", "EXT (a ball) or INT (a cavity)"},
                {"1", "point spacing on the sphere, greater than 0; above 0.254 mm (0.01 in) the controller's filter goes off"},
                {"2", "number of rows, at least 1: half great circles over the pole, turned by 180 / rows degrees"},
                {"3-5", "centre X, Y, Z"},
                {"6-8", "axis towards the pole: a ball's top, a cavity's bottom (away from its opening)"},
                {"9", "diameter, greater than 0"},
                {"10", "start height along the axis from the centre, smaller in size than the radius"},
                {"11-12", "with exactly 13 fields: UND,break frequency (undulations a turn) filters every row"}},
               {"\"EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15\"  (the built-in scene's ball)",
                "\"INT,0.5,3,210,80,0,0,0,-1,30,1\"       (its socket, open upwards)"}});
  // Field 0 does not start with INT or EXT, so any value passes it. Field 3 must not be 0, and
  // only 15 or 16 fields fit.
  c.push_back({"ScanUnknown", "an unknown contour, followed from a start to an end point", "15 or 16",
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
                "scene's hexagon)"}});
  return c;
}

}  // namespace

// The list is built on the first call and kept for the rest of the program. C++ runs the
// initialisation of a local static once, even when first calls happen concurrently.
const std::vector<CommandClass>& CommandClasses() {
  static const std::vector<CommandClass> classes = MakeClasses();
  return classes;
}

// Returns a pointer into the static list, or null for an unknown name. Surrounding blanks and a
// ProgId-style prefix in any case are removed first, so " agenttracera.scancircle " finds
// ScanCircle.
const CommandClass* FindCommandClass(const QString& name) {
  QString n = name.trimmed();
  // 13 is the length of "AgentTracera.", so only the class name remains.
  if (n.startsWith("AgentTracera.", Qt::CaseInsensitive)) n = n.mid(13);
  for (const CommandClass& c : CommandClasses())
    if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

// Gives the name that FindCommandClass strips again, for example AgentTracera.ScanCircle.
QString ProgId(const CommandClass& c) { return "AgentTracera." + c.name; }

// Builds the help block of one class: a heading, the instruction form, one line per field row, and
// one "tracera run" line per example.
QString ClassText(const CommandClass& c) {
  QString text = QString("%1 - %2\n").arg(c.name, c.feature);
  text += c.fieldCount == "one word" ? QString("  instruction: one word\n")
                                    : QString("  instruction: %1 fields separated by commas\n").arg(c.fieldCount);
  for (const InstructionField& f : c.fields) {
    // Continuation rows are printed after four blanks. Their texts carry seven leading blanks of
    // their own, which places them under the meaning column at 4 + 6 + 1 characters. Other rows
    // get their position left-aligned in six characters, from the negative width.
    if (f.position.isEmpty())
      text += QString("    %1\n").arg(f.meaning);
    else
      text += QString("    %1 %2\n").arg(f.position, -6).arg(f.meaning);
  }
  for (const QString& e : c.examples) text += QString("  e.g. tracera run %1 %2\n").arg(c.name, e);
  return text;
}

// Returns an empty string when the instruction passes, otherwise the first problem found. The
// problems are: blanks instead of commas, a field count the class does not take, a side other than
// INT or EXT, or a number breaking a "greater than 0" or "not 0" rule named in the field's
// meaning. Values that are not numbers are passed over.
QString InstructionProblem(const CommandClass& c, const QString& instruction) {
  const QString text = instruction.trimmed();
  if (c.fieldCount == "one word") return {};
  // Only an instruction with no comma at all is checked here. This check comes before the count
  // check, so an instruction separated by blanks is not reported as having one field.
  if (!text.contains(',') && (text.contains(';') || text.contains('\t') || text.contains(' ')) &&
      c.fieldCount != "0, or 2 and more")
    return QString("the fields are separated by commas ('%1' has none)").arg(text);
  // Splitting keeps empty fields, so "1,,2" counts three and an empty instruction counts one.
  const QStringList fields = text.split(',');
  const int count = int(fields.size());
  // The counts the listing gives: "9, 11 or 13", "11 or more (13 with UND)".
  QString counts = c.fieldCount;
  // For example, "11 or more (13 with UND)" becomes "11 or more " here, so the 13 inside the
  // remark is not taken as a count.
  counts.remove(QRegularExpression("\\([^)]*\\)"));
  bool fits = false;
  // Each number becomes one allowed count, and a following " or more" or " and more" turns it into
  // a lower bound. For "9, 11 or 13" the matches are 9, 11 and 13, none of them open. For "0, or 2
  // and more", 0 is exact and 2 is open.
  for (auto m = QRegularExpression("(\\d+)( (?:or|and) more)?").globalMatch(counts); m.hasNext();) {
    const QRegularExpressionMatch n = m.next();
    const int k = n.captured(1).toInt();
    if (count == k || (!n.captured(2).isEmpty() && count >= k)) fits = true;
  }
  if (!fits)
    return QString("%1 takes %2 fields separated by commas; the instruction has %3").arg(c.name, c.fieldCount).arg(count);
  for (const InstructionField& f : c.fields) {
    bool single = false;
    // Ranges, open ranges and empty positions fail toInt and are skipped, as are positions beyond
    // the instruction's last field.
    const int at = f.position.toInt(&single);
    if (!single || at >= count) continue;
    const QString value = fields[at].trimmed();
    // The text before the first comma names the field in messages, for example "diameter" from
    // "diameter, greater than 0".
    const QString what = f.meaning.section(',', 0, 0);
    // The side: the keywords the meaning names ("INT (bore) or EXT (boss)").
    if (at == 0 && (f.meaning.startsWith("INT ") || f.meaning.startsWith("EXT "))) {
      if (value.toUpper() != "INT" && value.toUpper() != "EXT")
        return QString("field 0 (the side) is '%1': it must be INT or EXT").arg(value);
      continue;
    }
    bool number = false;
    const double x = value.toDouble(&number);
    // Keywords and other non-numeric values are left alone.
    if (!number) continue;
    // The rules are plain substrings of the meaning. A diameter of -1 gives "field 6 (diameter) is
    // -1: it must be greater than 0".
    if (f.meaning.contains("greater than 0") && !(x > 0))
      return QString("field %1 (%2) is %3: it must be greater than 0").arg(f.position, what, value);
    if (f.meaning.contains("not 0") && x == 0)
      return QString("field %1 (%2) is %3: it must not be 0").arg(f.position, what, value);
  }
  return {};
}

// Joins the help of every class in catalogue order, each followed by a blank line.
QString ListText() {
  QString text =
      "Classes (created as AgentTracera.<class>) and the fields of their instructions.\n"
      "Keywords in any case; numbers with a point as decimal separator.\n\n";
  for (const CommandClass& c : CommandClasses()) text += ClassText(c) + "\n";
  return text;
}

}  // namespace apps
