/*
 * Tests the shared utilities: host folders read from the registry settings, the ordered search for
 * a help file and opening its topics, applying the system font, centring a window, posting a
 * deferred button click, and filtering keys typed into numeric boxes. The help tests share the
 * found help file, which a search sets only when it finds a file, so SetUp clears it. The help
 * opener and the decimal separator are also shared, and the tests that change them set them back
 * at the end.
 */
#include "support/modUtilities.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "tests/support/HostInstallation.h"
#include "common/CaseName.h"

namespace {

class UtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A standard registry and the test's own application folder give every test the same host
    // layout.
    host_.WriteStandardRegistry();
    host_.UseAppFolder();
    modUtilities::ClearHelpFile();
  }
  HostInstallation host_;
};

// Surrounding quotes and spaces are removed from the temp folder setting. The Bin folder is the
// install folder plus "/Bin".
TEST_F(UtilitiesTest, HostFoldersComeFromTheSettingsTrimmed) {
  host_.WriteRegistry(QStringLiteral("[Quantora\\Settings]\nTempDirectory=\"  /var/tmp/q  \"\n"
                                     "InstallDirectory=/opt/quantora\n"));
  EXPECT_EQ(modUtilities::GetTempDirectory(), QStringLiteral("/var/tmp/q"));
  EXPECT_EQ(modUtilities::GetInstallDirectory(), QStringLiteral("/opt/quantora"));
  EXPECT_EQ(modUtilities::GetBinDirectory(), QStringLiteral("/opt/quantora/Bin"));
}

TEST_F(UtilitiesTest, HostFoldersWithoutTheSettingsKeyRaise5001) {
  // The install folder is given only under Common, which none of the three readers accept without
  // the Settings section.
  host_.WriteRegistry(QStringLiteral("[Common]\nInstallDirectory=/opt/quantora\n"));
  for (auto read : {&modUtilities::GetTempDirectory, &modUtilities::GetInstallDirectory,
                    &modUtilities::GetBinDirectory}) {
    try {
      read();
      ADD_FAILURE() << "no error raised";
    } catch (const support::RuntimeError& e) {
      EXPECT_EQ(e.Number(), 5001);
    }
  }
}

// The eight places a help file is looked for, in their order.
enum Candidate { kAppCodeHtml = 1, kBinCodeHtml, kAppEnuHtml, kBinEnuHtml, kAppCodeTxt, kBinCodeTxt, kAppEnuTxt, kBinEnuTxt };

// Describes one help-search case: the candidate files to create and the one expected to win.
struct HelpCase {
  const char* name;
  long language;
  std::vector<Candidate> present;
  // Otherwise holds a Candidate value, so it can be turned back into a path with PathOf.
  int found;  // 0: none
};

class HelpSearch : public UtilitiesTest, public ::testing::WithParamInterface<HelpCase> {
 protected:
  // Builds a candidate's path from three properties: the folder (App or Bin), the language part
  // (the case's own code or "ENU"), and the extension. The first four candidates are .html and the
  // rest are .txt. For example, kBinEnuTxt with code "DEU" gives the Bin folder plus
  // "/QuantoraENU.txt".
  QString PathOf(Candidate c, const QString& code) const {
    const bool app = c == kAppCodeHtml || c == kAppEnuHtml || c == kAppCodeTxt || c == kAppEnuTxt;
    const bool english = c == kAppEnuHtml || c == kBinEnuHtml || c == kAppEnuTxt || c == kBinEnuTxt;
    const bool compiled = c <= kBinEnuHtml;
    return (app ? host_.App() : host_.Bin()) + QStringLiteral("/Quantora") +
           (english ? QStringLiteral("ENU") : code) + (compiled ? QStringLiteral(".html") : QStringLiteral(".txt"));
  }
};

// Creates only the listed files. The search must then return the earliest one in candidate order
// and record it as the help file, or report no file and leave the help file empty.
TEST_P(HelpSearch, FirstCandidateThatExistsWins) {
  const HelpCase& c = GetParam();
  const QString code = QString::fromStdString(support::LanguageCode(c.language));
  for (Candidate p : c.present) HostInstallation::Write(PathOf(p, code), QStringLiteral("help"));
  EXPECT_EQ(modUtilities::FindHelpFile(c.language, QStringLiteral("Quantora")), c.found != 0);
  EXPECT_EQ(modUtilities::HelpFile(), c.found != 0 ? PathOf(Candidate(c.found), code) : QString());
}

// These cases show the precedence rules. The own language in Bin beats English beside the program.
// Any .html file, even an English one in Bin, beats every .txt file. Language 1036 with only the
// last candidate still finds it.
INSTANTIATE_TEST_SUITE_P(
    Candidates, HelpSearch,
    ::testing::Values(
        HelpCase{"All", 1031, {kAppCodeHtml, kBinCodeHtml, kAppEnuHtml, kBinEnuHtml, kAppCodeTxt, kBinCodeTxt, kAppEnuTxt, kBinEnuTxt}, kAppCodeHtml},
        HelpCase{"BinBeforeEnglish", 1031, {kBinCodeHtml, kAppEnuHtml}, kBinCodeHtml},
        HelpCase{"EnglishBeside", 1031, {kAppEnuHtml, kBinEnuHtml}, kAppEnuHtml},
        HelpCase{"OnlyEnglishInBin", 1031, {kBinEnuHtml}, kBinEnuHtml},
        HelpCase{"CompiledEnglishBeatsOwnClassic", 1031, {kAppCodeTxt, kBinCodeTxt, kBinEnuHtml}, kBinEnuHtml},
        HelpCase{"ClassicBeside", 1031, {kAppCodeTxt, kBinCodeTxt, kAppEnuTxt}, kAppCodeTxt},
        HelpCase{"ClassicInBin", 1031, {kBinCodeTxt, kAppEnuTxt}, kBinCodeTxt},
        HelpCase{"ClassicEnglishBeside", 1031, {kAppEnuTxt, kBinEnuTxt}, kAppEnuTxt},
        HelpCase{"LastCandidate", 1036, {kBinEnuTxt}, kBinEnuTxt},
        HelpCase{"None", 1031, {}, 0}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

// A failed search for "Other" does not clear the file found by the earlier successful search.
TEST_F(UtilitiesTest, HelpSearchThatFindsNothingKeepsTheHelpFile) {
  const QString found = host_.App() + QStringLiteral("/QuantoraENU.html");
  HostInstallation::Write(found, QStringLiteral("help"));
  ASSERT_TRUE(modUtilities::FindHelpFile(1033, QStringLiteral("Quantora")));
  EXPECT_FALSE(modUtilities::FindHelpFile(1033, QStringLiteral("Other")));
  EXPECT_EQ(modUtilities::HelpFile(), found);
}

// With an empty registry, the Bin folder cannot be located. The search still returns false instead
// of raising 5001.
TEST_F(UtilitiesTest, HelpSearchWithoutSettingsNeverRaises) {
  host_.WriteRegistry(QString());
  EXPECT_FALSE(modUtilities::FindHelpFile(1031, QStringLiteral("Quantora")));
  // Beside the program the help is found before the settings are needed.
  HostInstallation::Write(host_.App() + QStringLiteral("/QuantoraDEU.html"), QStringLiteral("help"));
  EXPECT_TRUE(modUtilities::FindHelpFile(1031, QStringLiteral("Quantora")));
}

// The opener is replaced so that no real viewer starts. Each URL it receives is recorded.
TEST_F(UtilitiesTest, ShowHelpTopicOpensTheTopicOfTheHelpFile) {
  QList<QUrl> opened;
  modUtilities::SetHelpOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  // Returns 0, without calling the opener, while no help file has been found.
  EXPECT_EQ(modUtilities::ShowHelpTopic(nullptr, 27006), 0);
  EXPECT_TRUE(opened.isEmpty());

  const QString compiled = host_.App() + QStringLiteral("/QuantoraENU.html");
  HostInstallation::Write(compiled, QStringLiteral("help"));
  ASSERT_TRUE(modUtilities::FindHelpFile(1033, QStringLiteral("Quantora")));
  EXPECT_EQ(modUtilities::ShowHelpTopic(nullptr, 27007), 1);

  QFile::remove(compiled);
  const QString classic = host_.Bin() + QStringLiteral("/QuantoraENU.txt");
  HostInstallation::Write(classic, QStringLiteral("help"));
  ASSERT_TRUE(modUtilities::FindHelpFile(1033, QStringLiteral("Quantora")));
  EXPECT_EQ(modUtilities::ShowHelpTopic(nullptr, 27020), 1);

  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].toLocalFile(), compiled);
  // An .html help file is opened at the anchor "topic-" followed by the topic number. A .txt file
  // is opened without a fragment.
  EXPECT_EQ(opened[0].fragment(), QStringLiteral("topic-27007"));
  EXPECT_EQ(opened[1].toLocalFile(), classic);
  EXPECT_FALSE(opened[1].hasFragment());

  // When the opener reports failure, ShowHelpTopic returns 0. An empty opener is set afterwards so
  // later tests do not call this lambda.
  modUtilities::SetHelpOpener([](const QUrl&) { return false; });
  EXPECT_EQ(modUtilities::ShowHelpTopic(nullptr, 27020), 0);
  modUtilities::SetHelpOpener({});
}

TEST_F(UtilitiesTest, ShippedHelpHasTheSetupTopicsInEveryLanguage) {
  modUtilities::SetAppPath(QString());  // the help files copied beside the tests
  for (long language : {1033L, 1031L}) {
    ASSERT_TRUE(modUtilities::FindHelpFile(language, QStringLiteral("Quantora"))) << language;
    const QString file = modUtilities::HelpFile();
    EXPECT_TRUE(file.endsWith(QString::fromStdString(support::LanguageCode(language)) + QStringLiteral(".html")));
    QFile help(file);
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(help.readAll());
    for (long topic : {27006L, 27007L, 27020L}) {
      // The anchor is taken from the URL the program would open, so this checks that the shipped
      // HTML contains an element with that id.
      const QString anchor = modUtilities::HelpTopicUrl(file, topic).fragment();
      EXPECT_TRUE(html.contains(QStringLiteral("id=\"") + anchor + QStringLiteral("\""))) << language << " " << topic;
    }
  }
}

// Point sizes before and after the system font is applied.
struct FontCase {
  const char* locale;
  double before;
  double after;
};

class SystemFont : public ::testing::TestWithParam<FontCase> {};

// The family of the window and its child label changes to the system's general font. Bold and
// italic stay set. The size rises to the locale's minimum but never falls: 9 for ja_JP, ko_KR,
// zh_CN and zh_TW, and 8 for zh_HK, en_US and de_DE, as the cases below show.
TEST_P(SystemFont, ControlsTakeTheSystemFaceAndTheLocalesMinimumSize) {
  QWidget window;
  auto* label = new QLabel(QStringLiteral("Speed"), &window);
  QFont font(QStringLiteral("Courier"));
  font.setPointSizeF(GetParam().before);
  font.setBold(true);
  font.setItalic(true);
  label->setFont(font);
  modUtilities::ApplySystemFont(&window, QLocale(QString::fromLatin1(GetParam().locale)));
  const QString face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  EXPECT_EQ(window.font().family(), face);
  EXPECT_EQ(label->font().family(), face);
  EXPECT_TRUE(label->font().bold());
  EXPECT_TRUE(label->font().italic());
  EXPECT_DOUBLE_EQ(label->font().pointSizeF(), GetParam().after);
}

// Test names join the locale and ten times the starting size, e.g. "ko_KR_from_85".
INSTANTIATE_TEST_SUITE_P(Locales, SystemFont,
                         ::testing::Values(FontCase{"ja_JP", 8, 9}, FontCase{"ko_KR", 8.5, 9},
                                           FontCase{"zh_CN", 8, 9}, FontCase{"zh_TW", 6, 9},
                                           FontCase{"zh_HK", 8, 8}, FontCase{"en_US", 8, 8},
                                           FontCase{"en_US", 6, 8}, FontCase{"de_DE", 8.5, 8.5},
                                           FontCase{"ja_JP", 12, 12}),
    [](const auto& info) { return tests::CaseName(info.index, std::string(info.param.locale) + "_from_" + std::to_string(int(info.param.before * 10))); });

TEST(UtilitiesWindows, CenterFormCentresOnTheScreen) {
  QWidget window;
  window.resize(200, 100);
  modUtilities::CenterForm(&window);
  const QRect screen = window.screen()->geometry();
  // For example, on a screen 1920 wide starting at 0, the 200-wide window is placed at x = 860.
  EXPECT_EQ(window.x(), screen.left() + (screen.width() - 200) / 2);
  EXPECT_EQ(window.y(), screen.top() + (screen.height() - 100) / 2);
}

TEST(UtilitiesWindows, PostedClickArrivesAfterTheCurrentHandler) {
  QPushButton button;
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  // The click is queued rather than sent, so the connected handler has not run yet.
  modUtilities::PostButtonClick(&button);
  EXPECT_EQ(clicks, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 1);
}

// The button is destroyed while its click is still queued, and processing the queue afterwards
// must not deliver the click.
TEST(UtilitiesWindows, PostedClickOnAButtonThatIsGoneIsDropped) {
  auto button = std::make_unique<QPushButton>();
  modUtilities::PostButtonClick(button.get());
  button.reset();
  QCoreApplication::processEvents();  // must not touch the deleted button
  SUCCEED();
}

// One typed key against a box's text and selection. A refused key is set to 0.
struct KeyCase {
  const char* name;
  QString text;
  int selStart;  // positions in the box's own units
  int selLength;
  bool allowNegative;
  char32_t key;
  bool accepted;
};

class NumericKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  // Makes the comma the decimal separator. TearDown clears it again so later tests see no
  // separator set.
  void SetUp() override { support::SetDecimalSeparator(","); }
  void TearDown() override { support::SetDecimalSeparator(""); }
};

TEST_P(NumericKeys, RefusedKeysBecomeZero) {
  const KeyCase& c = GetParam();
  // A selection is set only when its length is positive. Otherwise the cursor is placed at
  // selStart.
  QLineEdit box(c.text);
  if (c.selLength > 0) {
    box.setSelection(c.selStart, c.selLength);
  } else {
    box.setCursorPosition(c.selStart);
  }
  int key = int(c.key);
  modUtilities::FilterNumericKey(key, &box, c.allowNegative, true);
  EXPECT_EQ(key, c.accepted ? int(c.key) : 0);
}

// A minus is accepted only if negatives are allowed, the cursor is at the start, and no other
// minus remains, unless the selection covers the existing one. The separator is accepted once,
// unless the selected text includes the existing one. Backspace (8) is always let through. In the
// last case, the wide digit takes two UTF-16 units, so units 2 to 3 select the comma at character
// 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, NumericKeys,
    ::testing::Values(KeyCase{"Digit", "12", 2, 0, false, U'7', true},
                      KeyCase{"Letter", "12", 2, 0, false, U'a', false},
                      KeyCase{"Backspace", "12", 2, 0, false, 8, true},
                      KeyCase{"MinusNotAllowed", "12", 0, 0, false, U'-', false},
                      KeyCase{"MinusAtStart", "12", 0, 0, true, U'-', true},
                      KeyCase{"MinusAfterStart", "12", 1, 0, true, U'-', false},
                      KeyCase{"SecondMinus", "-12", 0, 0, true, U'-', false},
                      KeyCase{"MinusReplacingSelectedMinus", "-12", 0, 2, true, U'-', true},
                      KeyCase{"Separator", "12", 2, 0, false, U',', true},
                      KeyCase{"PointIsNotTheSeparator", "12", 2, 0, false, U'.', false},
                      KeyCase{"SecondSeparator", "1,2", 3, 0, false, U',', false},
                      KeyCase{"SeparatorReplacingSelection", "1,25", 1, 2, false, U',', true},
                      // The box counts UTF-16 units; the decision counts characters.
                      KeyCase{"AfterAWideCharacter", QString::fromUcs4(U"\U0001D7D9,5"), 2, 1, false, U',', true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
