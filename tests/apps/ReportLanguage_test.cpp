// The reports in the host's language: tracera's own catalogues hold every
// text in English and German, a German run prints, draws and writes its
// reports in German with the decimal comma, its command texts and JSON stay
// as they are, and the lines that tell what a message box showed are German.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include "apps/run/HeadlessDialogs.h"
#include "apps/reports/ReportLanguage.h"
#include "support/modMessageBox.h"
#include "support/modStringRes.h"
#include "tests/apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

// The placeholders of a text: %0% to %9%, and %1 to %9 of the HTML report's texts.
QStringList Placeholders(const QString& text) {
  // Matches a percent sign followed by one digit and an optional closing percent sign, so "%1% of
  // %2" yields "%1%" and "%2"; "50 %" has a space before the digit and is not a placeholder.
  static const QRegularExpression placeholder(R"(%\d%?)");
  QStringList found;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) found << it.next().captured();
  // Sorting makes the comparison blind to order, so a German text may put its placeholders in
  // another order than the English one and still match.
  found.sort();
  return found;
}

// --- The catalogues ----------------------------------------------------------------

class OwnCatalogue : public ::testing::TestWithParam<long> {};

// For each block, the English and German catalogues must list the same numbers, give each a
// non-empty text, and use the same placeholders in both languages.
TEST_P(OwnCatalogue, HoldsEveryNumberInBothLanguagesWithTheSamePlaceholders) {
  const long block = GetParam();
  const QList<long> english = apps::CatalogueNumbers("ENU", block);
  const QList<long> german = apps::CatalogueNumbers("DEU", block);
  // ASSERT rather than EXPECT, because with no English file both lists would be empty, compare
  // equal, and the test would pass having checked nothing.
  ASSERT_FALSE(english.isEmpty()) << "no ENU" << block << ".txt beside the tests";
  // QList equality compares element by element, so the two catalogues must hold the same numbers
  // in the same order and count, not just the same set.
  EXPECT_EQ(english, german);
  for (long id : english) {
    const QString e = apps::CatalogueText("ENU", id), g = apps::CatalogueText("DEU", id);
    EXPECT_FALSE(e.isEmpty()) << id;
    EXPECT_FALSE(g.isEmpty()) << id;
    EXPECT_EQ(Placeholders(e), Placeholders(g)) << id << ": " << e.toStdString() << " / " << g.toStdString();
  }
}

TEST_P(OwnCatalogue, HoldsNoEnglishTextTwice) {
  QSet<QString> seen;
  for (long id : apps::CatalogueNumbers("ENU", GetParam())) {
    // In the own-text block only numbers from apps::ownText::kFirstWholeText on must be distinct;
    // lower numbers there may repeat a text, while the phrase block has no such exemption.
    if (id < apps::ownText::kFirstWholeText && GetParam() == apps::kOwnTextBlock) continue;
    const QString e = apps::CatalogueText("ENU", id);
    // The lookup comes before the insert, so a repeat is reported under the second number that
    // uses the text, together with that text.
    EXPECT_FALSE(seen.contains(e)) << id << ": " << e.toStdString();
    seen.insert(e);
  }
}

// Each test above runs once per block; the name generator turns the two block values into the
// suffixes "Phrases" and "Texts".
INSTANTIATE_TEST_SUITE_P(Blocks, OwnCatalogue, ::testing::Values(apps::kPhraseBlock, apps::kOwnTextBlock),
                         [](const auto& info) { return info.param == apps::kPhraseBlock ? "Phrases" : "Texts"; });

// Every number the code reports it uses must have a non-empty text in both the English and the
// German catalogue.
TEST(OwnCatalogue, HoldsEveryNumberTheCodeAsksFor) {
  for (const char* code : {"ENU", "DEU"})
    for (long id : apps::OwnTextIdsUsed()) EXPECT_FALSE(apps::CatalogueText(code, id).isEmpty()) << code << " " << id;
}

// --- Translating a line -----------------------------------------------------------

struct LineCase {
  const char* name;
  long language;
  const char* english;
  const char* expected;
};

class LocalisedLine : public ::testing::TestWithParam<LineCase> {
 protected:
  // SetReportLanguage changes state that lives beyond one case, so English (1033) is set back so a
  // German case does not carry into later tests.
  void TearDown() override { apps::SetReportLanguage(1033); }
};

TEST_P(LocalisedLine, ReadsAsExpected) {
  apps::SetReportLanguage(GetParam().language);
  // Comparing std::string makes a failure print both lines in full.
  EXPECT_EQ(apps::Localised(QString::fromUtf8(GetParam().english)).toStdString(), GetParam().expected);
}

// Traced from the cases: 1031 replaces words and turns "10.0000" into "10,0000", and a list "(0,
// -0.6, 0.8)" gets semicolons, "(0; -0,6; 0,8)", so its decimal commas stay readable; "1.2.3" and
// "16610-21" are left alone, and "pass" is translated only when it is the whole line.
INSTANTIATE_TEST_SUITE_P(
    Lines, LocalisedLine,
    ::testing::Values(
        LineCase{"EnglishUnchanged", 1033, "raw      centre X 10.0000  Y 20.0000   roundness 0.01206 mm",
                 "raw      centre X 10.0000  Y 20.0000   roundness 0.01206 mm"},
        LineCase{"LanguageWithoutCatalogueStaysEnglish", 1036, "roundness 0.01206 mm", "roundness 0.01206 mm"},
        LineCase{"FigureLine", 1031, "raw      centre X 10.0000  Y 20.0000   roundness 0.01206 mm",
                 "Rohdaten  Mittelpunkt X 10,0000  Y 20,0000   Rundheit 0,01206 mm"},
        LineCase{"NoThousandsGrouping", 1031, "diameter 12345.5000", "Durchmesser 12345,5000"},
        LineCase{"DottedRunIsNoNumber", 1031, "ISO 16610-21 and version 1.2.3", "ISO 16610-21 and version 1.2.3"},
        LineCase{"NameKeepsItsLetters", 1031, "scene    tilted-bore: centre X 1.5",
                 "Szene     tilted-bore: Mittelpunkt X 1,5"},
        LineCase{"WordInsideAWordStays", 1031, "uniform formal", "uniform formal"},
        LineCase{"PlaceholdersReordered", 1031, "least-squares circle in the ZX plane (in):",
                 "Ausgleichskreis nach Gauß in der ZX-Ebene (in):"},
        LineCase{"AWordThatIsAPhraseInAPlaceholder", 1031,
                 "Gaussian filter 15 UPR (ISO 16610-21: 50 % at the cutoff, no phase shift): roundness 0.00985 mm "
                 "about the LS element",
                 "Gauß-Filter 15 W/U (ISO 16610-21: 50 % Übertragung an der Grenzwelle, phasentreu): Rundheit "
                 "0,00985 mm um das LS-Element"},
        LineCase{"ListOfNumbersInParentheses", 1031, "about the axis (0, -0.6, 0.8)", "um die Achse (0; -0,6; 0,8)"},
        LineCase{"WholeCaption", 1031, "pass", "Bahn"},
        LineCase{"CaptionWordInALineIsNoCaption", 1031, "the first pass", "the first pass"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A German run ---------------------------------------------------------------------

struct KindCase {
  // name becomes the test's suffix; className and instruction are passed to "tracera run" and must
  // reappear unchanged in the report and the plot.
  const char* name;
  const char* className;
  const char* instruction;
  QStringList reportWords;  // in the text report
  QStringList plotWords;    // in the SVG plot
};

class GermanRun : public ::testing::TestWithParam<KindCase> {};

TEST_P(GermanRun, ReportAndPlotAreGermanWithTheDecimalComma) {
  const KindCase& k = GetParam();
  Tracera t;
  // A German run (1031) writing its SVG plot and JSON report into the test's folder; the text
  // report is read from standard output.
  const Result r = t.Run({"run", k.className, k.instruction, "--language", "1031", "--plot", t.Path("plot.svg"),
                          "--report", t.Path("report.json")});
  // Stops the test on a failed run, so the word checks below never run against an error message.
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  for (const QString& w : k.reportWords) EXPECT_TRUE(r.out.contains(w)) << w.toStdString() << "\n" << r.out.toStdString();
  for (const char* english : {"diameter", "roundness", "points collected", "host events", "files:", "centre"})
    EXPECT_FALSE(r.out.contains(english)) << english << "\n" << r.out.toStdString();
  // Figures with the decimal comma, none with a point, but the command texts
  // the agent sent and the instruction exactly as they are.
  static const QRegularExpression comma(R"(\b\d+,\d{4,}\b)");
  // Needs at least one figure with four or more decimals after a comma, such as "25,0000"; "-0,6"
  // alone would not match.
  EXPECT_TRUE(comma.match(r.out).hasMatch()) << r.out.toStdString();
  const QStringList lines = r.out.split('\n');
  // Matches digits, a point and digits that touch no other digit, point or comma: "X 10.0000"
  // matches, while "1.2.3" does not, because each of its pairs touches a further point.
  static const QRegularExpression pointFigure(R"((^|[^\d.,])\d+\.\d+($|[^\d.]))");
  for (const QString& line : lines) {
    // Exempt are the lines of command texts the agent sent ("Einrichtung" and "Bahn" lines), the
    // echoed instruction, and lines that show the work folder or the test's folder, all printed as
    // they are.
    const bool sent = line.startsWith("  Einrichtung ") || line.startsWith("  Bahn ") ||
                      line.startsWith("AgentTracera.") || line.contains("tracera-work") || line.contains(t.Dir());
    if (!sent) {
      EXPECT_FALSE(pointFigure.match(line).hasMatch()) << line.toStdString();
    }
  }
  // The echo keeps the instruction's own points and commas, for example "AgentTracera.ScanCircle
  // INT,PA,1,10,20,0,25,0,0,UND,15", with two spaces between.
  EXPECT_TRUE(r.out.contains(QString("AgentTracera.%1  %2").arg(k.className, k.instruction))) << r.out.toStdString();
  // At least one sent command line, two capital letters after its label, still shows a figure with
  // a decimal point.
  EXPECT_TRUE(r.out.contains(QRegularExpression(R"(\n  (Einrichtung|Bahn) +[A-Z]{2} .*\d\.\d)"))) << r.out.toStdString();

  // Decoded as UTF-8 so words with umlauts or ß, such as "Vergrößerung", compare correctly.
  const QString svg = QString::fromUtf8(apps_test::ReadAll(t.Path("plot.svg")));
  for (const QString& w : k.plotWords) EXPECT_TRUE(svg.contains(w)) << w.toStdString();
  // Some SVG text element must hold a comma between digits, as in "Höhe 0,0000 mm".
  static const QRegularExpression textComma(R"(<text[^>]*>[^<]*\d,\d[^<]*</text>)");
  EXPECT_TRUE(textComma.match(svg).hasMatch());
  // The instruction under the title, as typed.
  EXPECT_TRUE(svg.contains(QString(">%1  %2</text>").arg(k.className, k.instruction))) << k.instruction;

  // The JSON report keeps its keys and numbers (its schema is checked when
  // the folder goes).
  const QJsonObject report = apps_test::ReadJson(t.Path("report.json"));
  // The JSON report keeps its English keys: "class" holds the class name, and points.raw.count
  // must be a JSON number.
  EXPECT_EQ(report["class"].toString(), k.className);
  EXPECT_TRUE(report["points"].toObject()["raw"].toObject()["count"].isDouble());
  // The whole serialised report, keys and values alike, is searched, so no German word may appear
  // anywhere in it.
  const QByteArray json = QJsonDocument(report).toJson();
  for (const char* german : {"Durchmesser", "Ausgleich", "Rohdaten", "Punkte"})
    EXPECT_FALSE(json.contains(german)) << german;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GermanRun,
    ::testing::Values(
        KindCase{"Circle", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15",
                 {"Bohrung mit Durchmesser 25,0000 mm", "Ausgleichskreis nach Gauß", "Rundheit", "Pferchkreis",
                  "Hüllkreis", "Minimum-Zone (Tschebyschew)", "Gauß-Filter 15 W/U", "Wellen pro Umfang (W/U)"},
                 {"Rundheit der Bohrung", "Ausgleichskreis", "Rohpunkte", "gefiltert, UND 15", "Vergrößerung"}},
        KindCase{"Circle3D", "ScanCircle3D", "INT,PA,2,250,75,5,0,-0.6,0.8,20,0",
                 {"um die Achse (0; -0,6; 0,8)", "Ausgleichskreis nach Gauß in seiner eigenen Ebene"},
                 {"Rundheit der Bohrung in ihrer eigenen Ebene", "Winkel in Grad"}},
        KindCase{"Cylinder", "ScanCylinder", "INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,15",
                 {"Ausgleichszylinder nach Gauß", "Zylinderform", "Schnitt 1", "Pferchzylinder", "Hüllzylinder"},
                 {"Zylinderform der Bohrung", "Schnitt 1, Höhe 0,0000 mm"}},
        KindCase{"Cone", "ScanCone", "EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0,UND,15",
                 {"Außenkegel mit Durchmessern 29,0000 und 21,0000 mm", "halber Öffnungswinkel"},
                 {"Form des Außenkegels", "Ausgleichskegel"}},
        KindCase{"Sphere", "ScanSphere", "EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15",
                 {"Kugel mit Durchmesser", "Ausgleichskugel nach Gauß", "Reihe 1"},
                 {"Form der Kugel", "Meridianschnitt"}},
        KindCase{"Plane", "ScanPlane", "PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0",
                 {"Ausgleichsebene nach Gauß", "Ebenheit"},
                 {"Ebenheit der Fläche", "Abweichungskarte", "höchster und tiefster Punkt"}},
        KindCase{"CircularPlane", "ScanCircPlane", "PS,0.5,3,260,140,5,0,0,1,36,12",
                 {"runde Fläche bei X 260,0000", "3 Ringe mit Durchmesser 12,0000 bis 36,0000"},
                 {"Ebenheit der runden Fläche"}},
        KindCase{"Line", "ScanLine", "PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5",
                 {"Geradheit", "Wellen unter 2,5 mm herausgefiltert", "Gauß-Filter 2,5 mm"},
                 {"Geradheit der Linie", "Ausgleichsgerade", "gefiltert, RWC 2,5 mm"}},
        KindCase{"Ellipse", "ScanEllipse", "INT,PA,2,160,20,0,15,10,0",
                 {"innere Ellipse mit Halbachsen 15,0000 und 10,0000 mm", "Ausgleichsellipse"},
                 {"Form der inneren Ellipse", "Nennellipse"}},
        KindCase{"Contour", "ScanUnknown", "C1,S,+X,0.2,200,10,0,0,-1,0,220,10,0,False,USER",
                 {"freie Kontur von X 200,0000", "Abweichung von"},
                 {"Freie Kontur in der XY-Ebene", "Punkte in Erfassungsreihenfolge"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GermanRun, HtmlReportIsGermanWithTheDecimalComma) {
  Tracera t;
  apps_test::WriteFile(t.Path("bore.prog"),
                       "ScanCircle INT,PA,1,10,20,0,25,0,0,UND,15  name=bore  diameter=25±0.02  roundness<=0.005\n");
  const Result r = t.Run({"program", t.Path("bore.prog"), "--language", "1031", "--results", t.Path("results")});
  // Exit status 5 comes with the rejected verdict checked at the end, where one of the line's two
  // tolerances is missed.
  ASSERT_EQ(r.exitCode, 5) << r.out.toStdString() << r.err.toStdString();
  const QString html = QString::fromUtf8(apps_test::ReadAll(t.Path("results/report.html")));
  // The page is marked lang="de", and the verdicts, the roundness criterion and the plot captions
  // are German.
  for (const char* german : {"lang=\"de\"", "Messprotokoll", "Merkmal", "Rundheit (MZ)", "i.O.", "n.i.O. um 0,00",
                             "Ausgleichskreis nach Gauß in der XY-Ebene", "Rundheit der Bohrung", "Minimum-Zone"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(german))) << german;
  // The figures block and the plot with the decimal comma.
  EXPECT_TRUE(html.contains(QRegularExpression(R"(Durchmesser 25,\d{4})")));
  // The diameter figure must use the comma and never the point; "least-squares" would show an
  // English caption left in the HTML.
  EXPECT_FALSE(html.contains(QRegularExpression(R"(Durchmesser 25\.\d{4})")));
  EXPECT_FALSE(html.contains("least-squares"));
  // The table on standard output: German words and figures, the user's
  // tolerance as a figure with the decimal comma.
  EXPECT_TRUE(r.out.contains(QRegularExpression(R"(\n        Durchmesser +25,0000 \+0,0200/-0,0200 +Istwert +25,\d{4} )")))
      << r.out.toStdString();
  // Two characteristics come from the line's diameter and roundness tolerances, and one of them is
  // out.
  EXPECT_TRUE(r.out.contains("Bewertung: abgelehnt, 1 von 2 Merkmalen außer Toleranz")) << r.out.toStdString();
}

TEST(GermanRun, WhatASetupDialogSentStaysAsSent) {
  Tracera t;
  apps_test::WriteFile(t.Path("speed.prog"), "Agent TRACKSPEED\n");
  const Result r = t.Run({"program", t.Path("speed.prog"), "--language", "1031"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // Only the label "gesendet:" is German; the dialog's text keeps its decimal points,
  // "5.0000,3.0000", as the agent sent it.
  EXPECT_TRUE(r.out.contains("gesendet: TrackSpeed \"5.0000,3.0000\"")) << r.out.toStdString();
}

TEST(GermanRun, EnglishRunHasNoGermanWord) {
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,1,10,20,0,25,0,0,UND,15", "--plot", t.Path("plot.svg")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // An English run prints the heading and the first figure line in English with decimal points,
  // the heading ending in a newline.
  EXPECT_TRUE(r.out.contains("least-squares circle in the XY plane (mm):\nraw      centre X 10.0000  Y 20.0000"))
      << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("Rundheit"));
  const QString svg = QString::fromUtf8(apps_test::ReadAll(t.Path("plot.svg")));
  EXPECT_TRUE(svg.contains("Roundness of the bore, least-squares circle in the XY plane"));
  // No SVG text has a comma before three digits, so neither a decimal comma nor thousands grouping
  // reached the English plot.
  EXPECT_FALSE(svg.contains(QRegularExpression(R"(>[^<]*\d,\d{3}[^<]*</text>)")));
}

// --- Message boxes ----------------------------------------------------------------------

TEST(GermanRun, AMessageBoxIsReportedInGerman) {
  Tracera t;
  // The last argument gives the run 60000 ms, since the command waits on a message box before it
  // ends.
  const Result r = t.Run({"run", "Agent", "TRACKTARGETZONE", "--values", ".", "--language", "1031"}, 60000);
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
  // Standard error tells of the box in German: "Meldungsfenster", the box's own title as shown,
  // and "OK gedrückt" for the button pressed.
  EXPECT_TRUE(r.err.contains("Meldungsfenster \"User Information\"")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("-> OK gedrückt")) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Anweisung gespeichert: keine")) << r.out.toStdString();
}

// options is the button set handed to ShowMessageBox; the cases pair 4 with a Yes press and 5 with
// a Retry press.
struct BoxCase {
  const char* name;
  long language;
  int options;
  const char* line;
};
class AnsweredBox : public ::testing::TestWithParam<BoxCase> {
 protected:
  // Puts back English and releases the string resources loaded for the case, so the next case
  // starts from neither.
  void TearDown() override {
    apps::SetReportLanguage(1033);
    modStringRes::ReleaseStringResources();
  }
};

// The agent's box labels its buttons from its own catalogues; the line that
// tells what was pressed is tracera's.
TEST_P(AnsweredBox, NamesTheButtonInTheHostsLanguage) {
  long language = GetParam().language;
  // The agent's string resources are reset and loaded for the case's language, so the box labels
  // its buttons in that language, while SetReportLanguage sets tracera's own wording of the line.
  modStringRes::ResetStringResources();
  modStringRes::InitStringResources(language);
  apps::SetReportLanguage(language);
  QStringList lines;
  // Each line the answerer reports is collected; one box must give exactly one line.
  apps::MessageBoxAnswerer answerer([&](const QString& line) { lines << line; });
  modMessageBox::ShowMessageBox("Continue?", GetParam().options, "Scan");
  ASSERT_EQ(lines.size(), 1);
  // The title "Scan" and the text "Continue?" pass through untranslated; only the frame and the
  // button name follow the language.
  EXPECT_EQ(lines[0].toStdString(), GetParam().line);
}

// The case names become the test suffixes, such as
// AnsweredBox.NamesTheButtonInTheHostsLanguage/GermanYesNo.
INSTANTIATE_TEST_SUITE_P(
    Boxes, AnsweredBox,
    ::testing::Values(BoxCase{"EnglishYesNo", 1033, 4, "message box \"Scan\": Continue? -> Yes pressed"},
                      BoxCase{"GermanYesNo", 1031, 4, "Meldungsfenster \"Scan\": Continue? -> Ja gedrückt"},
                      BoxCase{"GermanRetryCancel", 1031, 5, "Meldungsfenster \"Scan\": Continue? -> Wiederholen gedrückt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
