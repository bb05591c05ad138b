// Every example the documentation gives (the --help text, `tracera list` and
// the README) is run against the built-in part: a user who copies one gets
// a result, not an error.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "apps/cli/Catalogue.h"
#include "apps/cli/CommandLine.h"
#include "tests/apps/TraceraProcess.h"

namespace {

struct Example {
  QString source;  // "help", "list", "README"
  QString line;    // as written
};

// The words of a command line as a shell splits them (double quotes only).
QStringList ShellWords(const QString& text) {
  QStringList words;
  QString word;
  bool quoted = false, any = false;
  for (const QChar ch : text) {
    if (ch == '"') {
      quoted = !quoted;
      any = true;
    } else if (ch.isSpace() && !quoted) {
      if (any) words << word;
      word.clear();
      any = false;
    } else {
      word += ch;
      any = true;
    }
  }
  if (any) words << word;
  return words;
}

// "tracera ..." up to the comment the documentation puts after it: two
// blanks, or an opening bracket after the quoted instruction.
QString CommandOf(QString line) {
  line = line.trimmed();
  const qsizetype start = line.indexOf("tracera ");
  line = line.mid(start);
  const qsizetype gap = line.indexOf(QRegularExpression("\\s{2,}"));
  if (gap >= 0) line = line.left(gap);
  const qsizetype comment = line.indexOf(" (");
  if (comment >= 0) line = line.left(comment);
  return line.trimmed();
}

// Only concrete commands: no placeholder such as CLASS, FILE or ARGS.
bool Concrete(const QString& command) {
  return !command.contains(QRegularExpression("\\b(CLASS|INSTRUCTION|FILE|ARGS|CMD)\\b|\\.\\.\\.|\\[")) &&
         command.split(' ').size() >= (command.startsWith("tracera run ") ? 4 : 3);
}

std::vector<Example> DocumentedExamples() {
  std::vector<Example> examples;
  QSet<QString> seen;
  auto add = [&](const QString& source, const QString& line) {
    const QString command = CommandOf(line);
    if (!Concrete(command) || seen.contains(command)) return;
    seen.insert(command);
    examples.push_back({source, command});
  };
  // --help: the lines under "Examples:".
  bool inExamples = false;
  for (const QString& line : apps::UsageText().split('\n')) {
    if (line.startsWith("Examples:")) {
      inExamples = true;
      continue;
    }
    if (inExamples && !line.startsWith("  tracera ")) inExamples = false;
    if (inExamples) add("help", line);
  }
  // tracera list: "e.g. tracera run CLASS INSTRUCTION".
  for (const QString& line : apps::ListText().split('\n'))
    if (line.trimmed().startsWith("e.g. tracera ")) add("list", line.trimmed().mid(5));
  // The README and the manual: commands in code blocks and in backquotes.
  // (Not the performance page: its scans of a million points are timed on a
  // release build and outlast a run's timeout under the sanitizers.)
  for (const char* name : {"README.md", "docs/command-line.md", "docs/host-installation.md", "docs/verification.md"}) {
    QFile doc(QStringLiteral(TRACERA_SOURCE_DIR) + "/" + name);
    if (!doc.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(doc.readAll());
    const QRegularExpression inline_("`((?:build/apps/)?tracera (?:run|program|list)[^`]*)`");
    // The page's name as a test name takes it: "README", "docs_commandline".
    QString source = name == QString("README.md") ? QString("README") : QString(name).chopped(3);
    source.replace('/', '_').remove('-');
    for (auto m = inline_.globalMatch(text); m.hasNext();) add(source, m.next().captured(1));
    for (const QString& line : text.split('\n'))
      if (line.startsWith("    tracera ")) add(source, line);
  }
  return examples;
}

class DocumentedExample : public ::testing::TestWithParam<Example> {};

TEST_P(DocumentedExample, RunsOnTheBuiltInPart) {
  const Example& e = GetParam();
  QStringList words = ShellWords(e.line);
  ASSERT_GE(words.size(), 2) << e.line.toStdString();
  words.removeFirst();  // "tracera"
  // A file the example names from the repository's top folder.
  for (QString& w : words)
    if (w.contains('/') && QFile::exists(QStringLiteral(TRACERA_SOURCE_DIR) + "/" + w))
      w = QStringLiteral(TRACERA_SOURCE_DIR) + "/" + w;
  apps_test::Tracera t;
  const apps_test::Result r = t.Run(words);
  EXPECT_EQ(r.exitCode, 0) << e.source.toStdString() << ": " << e.line.toStdString() << "\n"
                           << r.out.toStdString() << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documentation, DocumentedExample, ::testing::ValuesIn(DocumentedExamples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           QString name = QString("%1_%2_").arg(info.param.source).arg(info.index);
                           for (const QChar ch : info.param.line.section(' ', 1, 2))
                             if (ch.isLetterOrNumber()) name += ch;
                           return name.toStdString();
                         });

// A refused instruction: the listing's rules name the field, its value and
// the rule broken.
struct ProblemCase {
  const char* name;
  const char* className;
  const char* instruction;
  const char* problem;
};
class InstructionProblem : public ::testing::TestWithParam<ProblemCase> {};
TEST_P(InstructionProblem, NamesFieldValueAndRule) {
  const ProblemCase& p = GetParam();
  const apps::CommandClass* c = apps::FindCommandClass(p.className);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(apps::InstructionProblem(*c, p.instruction).toStdString(), p.problem);
}
INSTANTIATE_TEST_SUITE_P(
    Catalogue, InstructionProblem,
    ::testing::Values(
        ProblemCase{"EightFields", "ScanCircle", "INT,PA,1,10,20,0,25,0",
                    "ScanCircle takes 9, 11 or 13 fields separated by commas; the instruction has 8"},
        ProblemCase{"NegativeDiameter", "ScanCircle", "INT,PA,1,10,20,0,-25,0,0",
                    "field 6 (diameter) is -25: it must be greater than 0"},
        ProblemCase{"SideWord", "ScanCircle", "BORE,PA,1,10,20,0,25,0,0",
                    "field 0 (the side) is 'BORE': it must be INT or EXT"},
        ProblemCase{"Semicolons", "ScanCircle", "INT;PA;1;10;20;0;25;0;0",
                    "the fields are separated by commas ('INT;PA;1;10;20;0;25;0;0' has none)"},
        ProblemCase{"ZeroIncrement", "ScanCircle", "INT,PA,0,10,20,0,25,0,0",
                    "field 2 (increment) is 0: it must not be 0"},
        ProblemCase{"SphereRows", "ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,0,0",
                    "field 9 (diameter) is 0: it must be greater than 0"},
        ProblemCase{"Sound", "ScanCircle", "INT,PA,1,10,20,0,25,0,0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstructionProblems, TheRefusalOfARunNamesTheField) {
  apps_test::Tracera t;
  const apps_test::Result r = t.Run({"run", "ScanCircle", "INT,PA,1,10,20,0,-25,0,0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("field 6 (diameter) is -25: it must be greater than 0")) << r.err.toStdString();
}

// The examples are found at all: a parser that finds none tests nothing.
TEST(DocumentedExamples, EachSourceHasSome) {
  QSet<QString> sources;
  for (const Example& e : DocumentedExamples()) sources.insert(e.source);
  EXPECT_TRUE(sources.contains("help"));
  EXPECT_TRUE(sources.contains("list"));
  EXPECT_TRUE(sources.contains("README"));
}

}  // namespace
