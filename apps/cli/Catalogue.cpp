/*
 * Builds the catalogue of classes that the command line lists and checks instructions against. The
 * Agent setup-dialog class comes first, then one class for each scan field guide. The list is
 * built once and kept in a function-local static. FindCommandClass looks a class up by name, and
 * ClassText and ListText render classes as text. InstructionProblem applies the listing's
 * separator, field-count and value rules to an instruction and returns one sentence, or an empty
 * string.
 */
#include "apps/cli/Catalogue.h"

#include <QRegularExpression>

#include "scan/instructions/Instructions.h"

namespace apps {

namespace {

std::vector<CommandClass> MakeClasses() {
  std::vector<CommandClass> c;
  // The field count "one word" is the marker that ClassText and InstructionProblem test for.
  // Fields with an empty position print their meaning alone.
  c.push_back({"Agent", "setup dialogs: scan speeds, track target zone, probe deflection",
               "one word",

               {{"", "TRACKSPEED       the two scan speeds (KS)"},
                {"", "TRACKTARGETZONE  the track move target zone (KT)"},
                {"", "SOFTPROBEDEFLECT the soft probe deflection (KD)"}},
               {"TRACKSPEED", "TRACKTARGETZONE", "SOFTPROBEDEFLECT"}});
  // The scan classes: each kind's instruction unit holds its field guide.
  for (const instructions::FieldGuide& g : instructions::ScanFieldGuides()) {
    // Fields and examples start empty and are filled from the guide just below.
    CommandClass k{QString::fromStdString(g.className), QString::fromStdString(g.feature),
                   QString::fromStdString(g.fieldCount), {}, {}};
    for (const instructions::GuideField& f : g.fields)
      k.fields.push_back({QString::fromStdString(f.position), QString::fromStdString(f.meaning)});
    for (const std::string& e : g.examples) k.examples << QString::fromStdString(e);
    c.push_back(std::move(k));
  }
  return c;
}

}  // namespace

const std::vector<CommandClass>& CommandClasses() {
  // Built on the first call. The vector is never changed afterwards, so the pointers
  // FindCommandClass returns stay valid for the rest of the run.
  static const std::vector<CommandClass> classes = MakeClasses();
  return classes;
}

const CommandClass* FindCommandClass(const QString& name) {
  QString n = name.trimmed();
  // 13 is the length of "AgentTracera.", so " agenttracera.ScanCircle " becomes "ScanCircle".
  if (n.startsWith("AgentTracera.", Qt::CaseInsensitive)) n = n.mid(13);
  for (const CommandClass& c : CommandClasses())
    if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

QString ProgId(const CommandClass& c) { return "AgentTracera." + c.name; }

QString ClassText(const CommandClass& c) {
  QString text = QString("%1 - %2\n").arg(c.name, c.feature);
  text += c.fieldCount == "one word" ? QString("  instruction: one word\n")
                                    : QString("  instruction: %1 fields separated by commas\n").arg(c.fieldCount);
  for (const InstructionField& f : c.fields) {
    if (f.position.isEmpty())
      text += QString("    %1\n").arg(f.meaning);
    else
      text += QString("    %1 %2\n").arg(f.position, -6).arg(f.meaning);
  }
  for (const QString& e : c.examples) text += QString("  e.g. tracera run %1 %2\n").arg(c.name, e);
  return text;
}

QString InstructionProblem(const CommandClass& c, const QString& instruction) {
  const QString text = instruction.trimmed();
  // One-word classes take no fields to check.
  if (c.fieldCount == "one word") return {};
  // No comma but blanks, tabs or semicolons suggests the wrong separator. The class whose count
  // string is "0, or 2 and more" is exempt from this check.
  if (!text.contains(',') && (text.contains(';') || text.contains('\t') || text.contains(' ')) &&
      c.fieldCount != "0, or 2 and more")
    return QString("the fields are separated by commas ('%1' has none)").arg(text);
  // An empty instruction still splits into one empty field, so its count is 1.
  const QStringList fields = text.split(',');
  const int count = int(fields.size());
  // The counts the listing gives: "9, 11 or 13", "11 or more (13 with UND)".
  QString counts = c.fieldCount;
  // The parentheses are removed first, so "11 or more (13 with UND)" becomes "11 or more". That
  // string then accepts any count of 11 or above. "9, 11 or 13" accepts exactly 9, 11 or 13.
  counts.remove(QRegularExpression("\\([^)]*\\)"));
  bool fits = false;
  for (auto m = QRegularExpression("(\\d+)( (?:or|and) more)?").globalMatch(counts); m.hasNext();) {
    const QRegularExpressionMatch n = m.next();
    const int k = n.captured(1).toInt();
    if (count == k || (!n.captured(2).isEmpty() && count >= k)) fits = true;
  }
  if (!fits)
    return QString("%1 takes %2 fields separated by commas; the instruction has %3").arg(c.name, c.fieldCount).arg(count);
  for (const InstructionField& f : c.fields) {
    bool single = false;
    // Ranges such as "3-5" do not parse as one number and are skipped, as are positions past the
    // end of the instruction.
    const int at = f.position.toInt(&single);
    if (!single || at >= count) continue;
    const QString value = fields[at].trimmed();
    // The name used in the message is the meaning up to its first comma.
    const QString what = f.meaning.section(',', 0, 0);
    // The side: the keywords the meaning names ("INT (bore) or EXT (boss)").
    if (at == 0 && (f.meaning.startsWith("INT ") || f.meaning.startsWith("EXT "))) {
      if (value.toUpper() != "INT" && value.toUpper() != "EXT")
        return QString("field 0 (the side) is '%1': it must be INT or EXT").arg(value);
      continue;
    }
    bool number = false;
    const double x = value.toDouble(&number);
    // Fields that are not numbers pass; only the numeric rules below apply.
    if (!number) continue;
    if (f.meaning.contains("greater than 0") && !(x > 0))
      return QString("field %1 (%2) is %3: it must be greater than 0").arg(f.position, what, value);
    if (f.meaning.contains("not 0") && x == 0)
      return QString("field %1 (%2) is %3: it must not be 0").arg(f.position, what, value);
  }
  return {};
}

QString ListText() {
  QString text =
      "Classes (created as AgentTracera.<class>) and the fields of their instructions.\n"
      "Keywords in any case; numbers with a point as decimal separator.\n\n";
  for (const CommandClass& c : CommandClasses()) text += ClassText(c) + "\n";
  return text;
}

}  // namespace apps
