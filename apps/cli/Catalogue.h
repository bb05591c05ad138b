// What a new user needs to know to write an instruction: the twelve classes
// of the agent, the feature each one scans and the fields of its instruction.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace apps {

// One field (or group of fields) of an instruction.
struct InstructionField {
  QString position;  // "0", "3-5", "9-12 (13 fields)"
  QString meaning;
};

// One creatable class and its instruction.
struct CommandClass {
  QString name;        // "ScanCircle"
  QString feature;     // one line: what it measures
  QString fieldCount;  // the accepted numbers of fields
  std::vector<InstructionField> fields;
  QStringList examples;  // instructions that run against the default scene
};

// The classes in the order `tracera list` shows them.
const std::vector<CommandClass>& CommandClasses();

// The class named name (case-insensitive, with or without "AgentTracera."),
// or nullptr.
const CommandClass* FindCommandClass(const QString& name);

// The creatable name of a class: "AgentTracera." and the class name.
QString ProgId(const CommandClass& c);

// What the listing says is wrong with an instruction the class refused, as
// one sentence naming the field, its value and the rule ("field 6
// (diameter) is -25: it must be greater than 0"); "" when the listing's rules
// (separators, field counts, the side keyword, fields greater than 0 or not
// 0) find nothing.
QString InstructionProblem(const CommandClass& c, const QString& instruction);

// The listing of every class with its fields, for `tracera list`.
QString ListText();
// The listing of one class.
QString ClassText(const CommandClass& c);

}  // namespace apps
