// The customer's report as a browser and a PDF viewer show it: the HTML of a
// program with tolerances is self-contained, loads in headless Chromium and
// renders a page that is not blank (with the red of the verdict it
// misses); the PDF renders with pdftoppm; the German report has German
// words and decimal commas. Skipped where Chromium or poppler is not
// installed (scripts/setup.sh installs both).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "apps/TraceraProcess.h"

namespace {

using apps_test::Result;
using apps_test::Tracera;

const char* kProgram =
    "ScanCircle INT,PA,1,10,20,0,25,0,0,UND,15 name=bore diameter=25±0.02 position<=0.01 roundness<=0.005\n"
    "ScanPlane PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0 name=top flatness<=0.02 criterion=LS\n";

using apps_test::ReadAll;

// The program run once into results folder name; its report.html.
QString RunProgram(Tracera& t, const QString& name, const QStringList& extra = {}) {
  QFile f(t.Path("p.prog"));
  if (!f.exists()) {
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kProgram);
    f.close();
  }
  const Result r = t.Run(QStringList{"program", "p.prog", "--results", name, "-q"} + extra);
  EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
  return QDir(t.Path(name)).filePath("report.html");
}

// The share of pixels that are not near white, and whether one has the verdict's red.
struct Ink {
  double share = 0;
  bool red = false;
};
Ink InkOf(const QImage& image) {
  Ink ink;
  if (image.isNull()) return ink;
  long inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() < 235 || c.green() < 235 || c.blue() < 235) ++inked;
      // The red of "out" (#b3261e) or its pale ground (#fbe4e2).
      if ((std::abs(c.red() - 0xb3) < 24 && std::abs(c.green() - 0x26) < 24 && std::abs(c.blue() - 0x1e) < 24) ||
          (std::abs(c.red() - 0xfb) < 6 && std::abs(c.green() - 0xe4) < 6 && std::abs(c.blue() - 0xe2) < 6))
        ink.red = true;
    }
  ink.share = double(inked) / (double(image.width()) * image.height());
  return ink;
}

TEST(ReportHtml, SelfContainedWithTheVerdictsColouredAndThePlotInline) {
  Tracera t;
  const QString html = QString::fromUtf8(ReadAll(RunProgram(t, "res")));
  ASSERT_FALSE(html.isEmpty());
  EXPECT_TRUE(html.contains("<title>Measurement report – p.prog</title>"));
  EXPECT_TRUE(html.contains("Rejected: 1 of 4 characteristics out of tolerance")) << html.left(4000).toStdString();
  EXPECT_TRUE(html.contains("<td class=\"out\">out by 0.00")) << html.toStdString().substr(0, 200);
  EXPECT_EQ(html.count("<td class=\"in\">in</td>"), 3);
  EXPECT_TRUE(html.contains("form by the minimum zone (MZ) of the raw points"));
  EXPECT_TRUE(html.contains("form by least squares (LS) of the raw points"));  // the plane's criterion=LS
  EXPECT_TRUE(html.contains("filter: UND 15"));
  EXPECT_EQ(html.count("<svg "), 2);  // the bore's polar plot and the plane's map
  // Nothing it refers to outside itself.
  QString outside = html;
  outside.remove("xmlns=\"http://www.w3.org/2000/svg\"");
  for (const char* reference : {"http:", "https:", "src=", "href=", "url(", "@import", "file:"})
    EXPECT_FALSE(outside.contains(reference)) << reference;
  // The PDF beside it.
  const QByteArray pdf = ReadAll(t.Path("res/report.pdf"));
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
}

TEST(ReportHtml, GermanWithDecimalCommas) {
  Tracera t;
  const QString html = QString::fromUtf8(ReadAll(RunProgram(t, "de", {"--language", "1031"})));
  EXPECT_TRUE(html.contains("<html lang=\"de\">"));
  EXPECT_TRUE(html.contains("<h1>Messprotokoll</h1>"));
  EXPECT_TRUE(html.contains("Abgelehnt: 1 von 4 Merkmalen außer Toleranz"));
  EXPECT_TRUE(html.contains("<td>Rundheit (MZ)</td><td>0,00000 mm</td><td>0,00500 mm</td>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<td>Durchmesser</td><td>25,0000 mm</td><td>25,0200 mm</td><td>24,9800 mm</td>"));
  EXPECT_TRUE(html.contains("<td class=\"out\">n.i.O. um 0,00"));
  EXPECT_FALSE(html.contains(QRegularExpression(R"(<td>[^<]*\d\.\d)"))) << "a decimal point in a German table";
}

TEST(ReportHtml, RunKeepsItsResultsWhenAsked) {
  Tracera t;
  const Result r = t.Run({"run", "ScanCircle", "INT,PA,2,10,20,0,25,0,0,UND,15", "--results", "one", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  for (const char* file : {"raw.csv", "raw.ply", "filtered.csv", "filtered.ply", "plot.svg", "plot.png",
                           "transcript.txt", "report.json", "report.html", "report.pdf"})
    EXPECT_TRUE(QFileInfo(QDir(t.Path("one")).filePath(file)).isFile()) << file;
  EXPECT_TRUE(r.out.contains("  results          " + QFileInfo(t.Path("one")).absoluteFilePath()));
  const QString html = QString::fromUtf8(ReadAll(t.Path("one/report.html")));
  EXPECT_TRUE(html.contains("No tolerances: the commands measured without tolerances"));
  EXPECT_EQ(html.count("<svg "), 1);
  EXPECT_EQ(t.CheckReports(), 1);
  // Nor does a run write over results that stand.
  const Result again = t.Run({"run", "ScanCircle", "INT,PA,2,10,20,0,25,0,0", "--results", "one"});
  EXPECT_EQ(again.exitCode, 2);
}

// Runs a tool to its end; false when it did not finish or failed.
bool RunTool(const QString& program, const QStringList& args, QString* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  if (output != nullptr) *output = QString::fromLocal8Bit(p.readAll());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(ReportRendered, ChromiumLoadsTheHtmlAndItsScreenshotIsNotBlank) {
  const QString chromium = QStandardPaths::findExecutable("chromium");
  if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  Tracera t;
  const QString html = QFileInfo(RunProgram(t, "res")).absoluteFilePath();
  QTemporaryDir profile;
  const QStringList common{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                           "--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--user-data-dir=" + profile.path()};
  // Loaded: the browser's DOM holds the report's verdict.
  QString dom;
  ASSERT_TRUE(RunTool(chromium, common + QStringList{"--dump-dom", "file://" + html}, &dom)) << dom.toStdString();
  EXPECT_TRUE(dom.contains("Rejected: 1 of 4 characteristics out of tolerance")) << dom.left(2000).toStdString();
  const QString shot = t.Path("shot.png");
  QString log;
  ASSERT_TRUE(RunTool(chromium, common + QStringList{"--window-size=1100,1400", "--screenshot=" + shot, "file://" + html},
                      &log))
      << log.toStdString();
  const QImage image(shot);
  ASSERT_FALSE(image.isNull()) << log.toStdString();
  const Ink ink = InkOf(image);
  EXPECT_GT(ink.share, 0.02);  // text, tables and a plot: not a blank page
  EXPECT_TRUE(ink.red);        // the roundness it misses, in red
}

TEST(ReportRendered, PdftoppmRendersThePdf) {
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed (scripts/setup.sh installs poppler-utils)";
  Tracera t;
  RunProgram(t, "res");
  QString log;
  ASSERT_TRUE(RunTool(pdftoppm, {"-png", "-r", "60", "-f", "1", "-l", "1", t.Path("res/report.pdf"), t.Path("page")}, &log))
      << log.toStdString();
  const QStringList pages = QDir(t.Dir()).entryList({"page*.png"});
  ASSERT_EQ(pages.size(), 1);
  const QImage page(QDir(t.Dir()).filePath(pages.first()));
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(page.height(), page.width());  // A4 upright
  const Ink ink = InkOf(page);
  EXPECT_GT(ink.share, 0.02);
  EXPECT_TRUE(ink.red);
}

}  // namespace
