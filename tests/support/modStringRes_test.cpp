/*
 * Tests how string resources pick a language and load, search, format and release per-block text
 * catalogues. Each test starts from a standard host registry and an application folder with
 * nothing loaded. Catalogues are found by the language's three-letter code and the block number
 * (the string number rounded down to a thousand), first beside the program and then in the
 * installation's Bin folder. Once read, a catalogue stays in memory until the language changes or
 * the resources are released.
 */
#include "support/modStringRes.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "support/RuntimeError.h"
#include "tests/support/HostInstallation.h"
#include "common/ErrorNumber.h"

namespace {

using testing_support::ErrorNumberOf;

// Returned when no catalogue or block text is found, and also used as the description of error
// 5001.
const QString kNotFound = QStringLiteral("Error: Resource File Not Found");

class StringResTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.WriteStandardRegistry();
    host_.UseAppFolder();
    // Releasing first means no catalogue or language from an earlier test is still loaded.
    modStringRes::ReleaseStringResources();
  }

  // Starts the strings the way a command object's initialisation does.
  long Start(long language) {
    // Resetting first makes the following init treat the language as new, even if it matches the
    // one already in use.
    modStringRes::ResetStringResources();
    EXPECT_TRUE(modStringRes::InitStringResources(language));
    // The init takes the language by reference, so a 0 passed in comes back as the installation's
    // default, e.g. 1033.
    return language;
  }

  // For example, folder "/app" and name "ENU110000" give "/app/ENU110000" followed by the
  // catalogue suffix.
  static QString Catalogue(const QString& folder, const QString& name) {
    return folder + QStringLiteral("/") + name + modStringRes::CatalogueSuffix();
  }

  HostInstallation host_;
};

// With no language given, the default comes from the registry: 1033 maps to the code "ENU", and
// 1031 maps to "DEU".
TEST_F(StringResTest, LanguageZeroTakesTheInstallationsDefault) {
  EXPECT_EQ(Start(0), 1033);
  EXPECT_EQ(modStringRes::LanguageCodeInUse(), QStringLiteral("ENU"));

  // Replaces the registry's default, and the next Start reads the new value.
  host_.WriteStandardRegistry(QStringLiteral("DefaultLanguage=1031"));
  EXPECT_EQ(Start(0), 1031);
  EXPECT_EQ(modStringRes::LanguageCodeInUse(), QStringLiteral("DEU"));
}

TEST_F(StringResTest, LanguageZeroWithADefaultThatIsNoNumberIsATypeMismatch) {
  host_.WriteStandardRegistry(QStringLiteral("DefaultLanguage=German"));
  modStringRes::ResetStringResources();
  long language = 0;
  // Error 13 is raised when the default language value cannot be read as a number.
  EXPECT_EQ(ErrorNumberOf([&] { modStringRes::InitStringResources(language); }), 13);
}

TEST_F(StringResTest, LanguageZeroWithoutTheCommonKeyRaises5001) {
  // This registry has only the Settings section, so the key that holds the default language is
  // absent.
  host_.WriteRegistry(QStringLiteral("[Quantora\\Settings]\nTempDirectory=/tmp\n"));
  modStringRes::ResetStringResources();
  long language = 0;
  EXPECT_EQ(ErrorNumberOf([&] { modStringRes::InitStringResources(language); }), 5001);
}

// String 110004 belongs to block 110000, so the file read is "ENU110000".
TEST_F(StringResTest, CatalogueIsLoadedOnceAndKeptForTheCommand) {
  const QString path = Catalogue(host_.App(), QStringLiteral("ENU110000"));
  HostInstallation::Write(path, QStringLiteral("110004=Okay\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("Okay"));
  // Gone from the disk, still loaded.
  QFile::remove(path);
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("Okay"));
  EXPECT_EQ(modStringRes::LoadedCatalogues(), QStringList{path});

  // The same language again keeps what is loaded.
  long same = 1033;
  // Calling init without a reset and with the language already in use leaves the loaded list
  // unchanged.
  modStringRes::InitStringResources(same);
  EXPECT_EQ(modStringRes::LoadedCatalogues(), QStringList{path});
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("Okay"));
}

TEST_F(StringResTest, LanguageChangeUnloadsTheCatalogues) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")), QStringLiteral("110004=OK\n"));
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("DEU110000")), QStringLiteral("110004=Gut\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("OK"));
  long german = 1031;
  // Switching to 1031 drops every loaded catalogue at once, before any German text has been
  // requested.
  modStringRes::InitStringResources(german);
  EXPECT_TRUE(modStringRes::LoadedCatalogues().isEmpty());
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("Gut"));
  EXPECT_EQ(modStringRes::LoadedCatalogues(),
            QStringList{Catalogue(host_.App(), QStringLiteral("DEU110000"))});
}

TEST_F(StringResTest, ReleaseEmptiesEveryText) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")),
                          QStringLiteral("110004=OK\n110001=Key %0%\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("OK"));
  modStringRes::ReleaseStringResources();
  // After a release, lookups give an empty string rather than the not-found text, because no
  // language is set.
  EXPECT_EQ(modStringRes::GetResString(110004), QString());
  EXPECT_EQ(modStringRes::FormatResString(110001, {QStringLiteral("Common")}), QString());
  EXPECT_TRUE(modStringRes::LoadedCatalogues().isEmpty());
  EXPECT_EQ(modStringRes::LanguageCodeInUse(), QString());
}

// Block 110000 exists in both folders, and the copy beside the program wins. Block 124000 exists
// only in Bin, so it is still found there.
TEST_F(StringResTest, ProgramFolderComesBeforeTheInstallationsBinFolder) {
  HostInstallation::Write(Catalogue(host_.Bin(), QStringLiteral("ENU110000")), QStringLiteral("110004=From Bin\n"));
  HostInstallation::Write(Catalogue(host_.Bin(), QStringLiteral("ENU124000")), QStringLiteral("124190=Bin only\n"));
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")), QStringLiteral("110004=Beside\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("Beside"));
  EXPECT_EQ(modStringRes::GetResString(124190), QStringLiteral("Bin only"));
}

// Entry 110000, the block's own number, holds the text used for any missing string in that block,
// with %0% replaced by the requested number.
TEST_F(StringResTest, MissingStringTakesTheBlocksMissingText) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")),
                          QStringLiteral("110000=No text %0% here\n110004=OK\n110005=\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110999), QStringLiteral("No text 110999 here"));
  // An empty text counts as missing.
  EXPECT_EQ(modStringRes::GetResString(110005), QStringLiteral("No text 110005 here"));
}

// Without entry 110000 there is no fallback text, so both an absent number and the block number
// itself give the not-found text.
TEST_F(StringResTest, MissingStringWithoutTheBlocksTextIsFileNotFound) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")), QStringLiteral("110004=OK\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110007), kNotFound);
  EXPECT_EQ(modStringRes::GetResString(110000), kNotFound);
}

// Language 1036 has no catalogue in either folder, so nothing is added to the loaded list.
TEST_F(StringResTest, MissingCatalogueIsFileNotFound) {
  Start(1036);
  EXPECT_EQ(modStringRes::GetResString(110004), kNotFound);
  EXPECT_TRUE(modStringRes::LoadedCatalogues().isEmpty());
}

// String 7 falls in block 0, and the file name pads the block number to five digits, giving
// "ENU00000".
TEST_F(StringResTest, BlockNumberHasAtLeastFiveDigits) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU00000")), QStringLiteral("7=Seven\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(7), QStringLiteral("Seven"));
}

TEST_F(StringResTest, CatalogueOutsideTheProgramFolderWithoutSettingsRaises5001) {
  // Looking for the install folder needs the registry; its error text comes
  // from a catalogue that is itself not beside the program.
  host_.WriteRegistry(QStringLiteral("[Quantora\\Settings]\nTempDirectory=/tmp\n"));
  // Language 1033 has no catalogue beside the program, so the first lookup has to search Bin.
  // Finding Bin needs the installation settings that this registry lacks.
  Start(1033);
  try {
    modStringRes::GetResString(110004);
    FAIL() << "no error raised";
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), 5001);
    EXPECT_EQ(e.Description(), kNotFound.toStdString());
  }
  EXPECT_TRUE(modStringRes::LoadedCatalogues().isEmpty());
}

TEST_F(StringResTest, EscapesInACatalogue) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")),
                          QStringLiteral("# comment\r\n110004=Line one\\nLine two\\t\\\\end\r\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::GetResString(110004), QStringLiteral("Line one\nLine two\t\\end"));
}

// Arguments replace %0%, %1% and so on by their position. In the second call, 2.5 fills %2% and
// true fills %3% as "True", while the empty QVariant at position 1 has no %1% to fill.
TEST_F(StringResTest, FormatFillsTheGivenPlaceholdersOnly) {
  HostInstallation::Write(Catalogue(host_.App(), QStringLiteral("ENU110000")),
                          QStringLiteral("110001=Key %0% (%1%)\n110002=%0%-%0%, %2% %3%\n"));
  Start(1033);
  EXPECT_EQ(modStringRes::FormatResString(110001, {QStringLiteral("Common")}), QStringLiteral("Key Common (%1%)"));
  // Every occurrence; an argument holding its own placeholder stays as it is;
  // an argument that is not given leaves its placeholder.
  EXPECT_EQ(modStringRes::FormatResString(110002, {QStringLiteral("%0%"), QVariant(), 2.5, true}),
            QStringLiteral("%0%-%0%, 2.5 True"));
  // With no arguments at all, every placeholder stays as written.
  EXPECT_EQ(modStringRes::FormatResString(110002), QStringLiteral("%0%-%0%, %2% %3%"));
}

// The shipped catalogues hold every number the program reads, in both languages.
class ShippedCatalogues : public ::testing::TestWithParam<long> {};

TEST_P(ShippedCatalogues, HoldEveryNumberTheProgramUses) {
  HostInstallation host;
  host.WriteStandardRegistry();
  modUtilities::SetAppPath(QString());  // the catalogues copied beside the tests
  // Each number below a block's base must have a real entry. Its text must differ from what the
  // block's missing-text entry would produce for that number.
  const long numbers[] = {110000, 110001, 110004, 110005, 110006, 110007, 110008, 110090, 110091, 110092,
                          124000, 124034, 124035, 124184, 124185, 124190, 124191, 124193, 124245, 124246,
                          124268, 124269};
  long language = GetParam();
  modStringRes::ResetStringResources();
  modStringRes::InitStringResources(language);
  for (long number : numbers) {
    const QString text = modStringRes::GetResString(number);
    EXPECT_FALSE(text.isEmpty()) << number;
    EXPECT_NE(text, kNotFound) << number;
    // Only numbers that are not a multiple of 1000 are compared, because a base number's text is
    // the missing-text template itself.
    if (number % 1000 != 0) {
      EXPECT_NE(text, modStringRes::FormatResString(number / 1000 * 1000, {QVariant(qlonglong(number))}))
          << number;
    }
  }
}

// Checks the English (1033) and German (1031) catalogues.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedCatalogues, ::testing::Values(1033L, 1031L));

}  // namespace
