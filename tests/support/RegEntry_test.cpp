/*
 * Tests RegEntry against an INI-style store that HostInstallation writes to a temporary folder and
 * names through TRACERA_REGISTRY_FILE. A key is opened with OpenKey and values are read with
 * GetString. GetString returns an empty string before any open, after a failed open, and for a
 * name that is not in the open key. Key and value names are matched without regard to case, key
 * names lose outer blanks and trailing backslashes, and quoted values keep their blanks. A missing
 * key or an unusable store raises run-time error 5001 or kRegistryKeyNotOpened, and data of 255
 * UTF-8 bytes or more reads as empty.
 */
#include "support/RegEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/RuntimeError.h"
#include "support/modStringRes.h"
#include "tests/support/HostInstallation.h"
#include "common/CaseName.h"

namespace {

// SetUp writes a store with a comment line, an empty line, blanks around a key and value, a quoted
// value with outer blanks, and a value containing backslashes.
class RegEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.WriteRegistry(QStringLiteral(
        "; settings of the host family\n"
        "[Common]\n"
        "InstallDirectory = /opt/quantora \n"
        "DefaultLanguage=1031\n"
        "\n"
        "[Quantora\\Settings]\n"
        "TempDirectory=\"  /var/tmp/quantora  \"\n"
        "WindowsPath=C:\\Quantora\\Temp\n"));
  }
  // host_ is built before SetUp runs, so the store path is already in the environment. Its
  // destructor unsets the path and releases the string resources.
  HostInstallation host_;
};

TEST_F(RegEntryTest, KeyIsTrimmedOfBlanksAndTrailingBackslashes) {
  RegEntry reg;
  // The surrounding blanks and both trailing backslashes are removed, leaving "Common".
  reg.OpenKey(QStringLiteral("  Common\\\\  "));
  // The unquoted value "/opt/quantora " loses its trailing blank.
  EXPECT_EQ(reg.GetString(QStringLiteral("InstallDirectory")), QStringLiteral("/opt/quantora"));
  EXPECT_EQ(reg.GetString(QStringLiteral("defaultlanguage")), QStringLiteral("1031"));
}

TEST_F(RegEntryTest, ValuesKeepQuotedBlanksAndBackslashes) {
  RegEntry reg;
  reg.OpenKey(QStringLiteral("Quantora\\Settings"));
  // The quotes are removed but the two blanks on each side stay.
  EXPECT_EQ(reg.GetString(QStringLiteral("TempDirectory")), QStringLiteral("  /var/tmp/quantora  "));
  EXPECT_EQ(reg.GetString(QStringLiteral("WindowsPath")), QStringLiteral("C:\\Quantora\\Temp"));
}

TEST_F(RegEntryTest, SecondOpenKeyClosesTheFirst) {
  RegEntry reg;
  reg.OpenKey(QStringLiteral("Common"));
  reg.OpenKey(QStringLiteral("quantora\\settings"));
  // InstallDirectory exists only in [Common], so after the second open it reads as empty.
  EXPECT_EQ(reg.GetString(QStringLiteral("InstallDirectory")), QString());
  EXPECT_EQ(reg.GetString(QStringLiteral("WindowsPath")), QStringLiteral("C:\\Quantora\\Temp"));
}

TEST_F(RegEntryTest, KeyWithOnlySubkeysOpens) {
  RegEntry reg;
  // The store has no [Quantora] section, only [Quantora\Settings], yet the key opens and simply
  // holds no values.
  EXPECT_NO_THROW(reg.OpenKey(QStringLiteral("Quantora")));
  EXPECT_EQ(reg.GetString(QStringLiteral("TempDirectory")), QString());
}

TEST_F(RegEntryTest, NothingReadsBeforeOpenOrAfterAFailedOpen) {
  RegEntry reg;
  EXPECT_EQ(reg.GetString(QStringLiteral("InstallDirectory")), QString());
  reg.OpenKey(QStringLiteral("Common"));
  // The failed open also drops the key that was open before it.
  EXPECT_THROW(reg.OpenKey(QStringLiteral("NoSuchKey")), support::RuntimeError);
  EXPECT_EQ(reg.GetString(QStringLiteral("InstallDirectory")), QString());
}

TEST_F(RegEntryTest, MissingKeyRaises5001WithTheLocalisedPath) {
  long language = 1033;
  modStringRes::ResetStringResources();
  // Language 1033 selects the catalogue whose message text is compared below.
  modStringRes::InitStringResources(language);  // the shipped catalogues beside the tests
  RegEntry reg;
  try {
    reg.OpenKey(QStringLiteral(" Quantora\\Missing\\ "));
    FAIL() << "no error raised";
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), 5001);
    EXPECT_EQ(e.Source(), "RegEntry.OpenInternal");
    // The message gives the key under a fixed prefix, with the blanks and the trailing backslash
    // of the argument removed.
    EXPECT_EQ(e.Description(), "The settings key SOFTWARE\\Ostrand\\Quantora\\Missing could not be opened.");
  }
}

TEST_F(RegEntryTest, MissingStoreRaises5001) {
  // The environment now names a store file that does not exist; the fixture's destructor unsets it
  // afterwards.
  qputenv("TRACERA_REGISTRY_FILE", (host_.Root() + QStringLiteral("/none.ini")).toUtf8());
  RegEntry reg;
  try {
    reg.OpenKey(QStringLiteral("Common"));
    FAIL() << "no error raised";
  } catch (const support::RuntimeError& e) {
    EXPECT_EQ(e.Number(), 5001);
  }
}

TEST(RegEntryStore, EnvironmentNamesTheStoreElseTheSystemDefault) {
  qunsetenv("TRACERA_REGISTRY_FILE");
  // With the variable unset, StoreFile falls back to a fixed system path.
  EXPECT_EQ(RegEntry::StoreFile(), QStringLiteral("/etc/xdg/Ostrand/registry.ini"));
  qputenv("TRACERA_REGISTRY_FILE", "/tmp/elsewhere.ini");
  EXPECT_EQ(RegEntry::StoreFile(), QStringLiteral("/tmp/elsewhere.ini"));
  // Unset again so later tests do not inherit this path.
  qunsetenv("TRACERA_REGISTRY_FILE");
}

// Data of 255 bytes or more (with its terminating NUL, more than the 255
// bytes the readers allow) reads as nothing.
struct LengthCase {
  // The data written after "Value=".
  QString value;
  bool readable;
};

class RegEntryLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RegEntryLength, LongDataReadsAsEmpty) {
  HostInstallation host;
  // This suite has no fixture, so each case lays out its own host installation.
  host.WriteRegistry(QStringLiteral("[Common]\nValue=") + GetParam().value + QStringLiteral("\n"));
  RegEntry reg;
  reg.OpenKey(QStringLiteral("Common"));
  // Worked: 254 'x' bytes read back whole, while 255 or 300 read as an empty string.
  EXPECT_EQ(reg.GetString(QStringLiteral("Value")), GetParam().readable ? GetParam().value : QString());
}

// The limit counts UTF-8 bytes, not characters: 127 two-byte characters (254 bytes) fit and 128
// (256 bytes) do not. Case names show the byte count.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RegEntryLength,
    ::testing::Values(LengthCase{QString(254, QLatin1Char('x')), true},
                      LengthCase{QString(255, QLatin1Char('x')), false},
                      LengthCase{QString(300, QLatin1Char('x')), false},
                      // Two bytes per character: 254 bytes fit, 256 do not.
                      LengthCase{QString(127, QChar(0x00FC)), true},
                      LengthCase{QString(128, QChar(0x00FC)), false}),
    [](const auto& info) { return tests::CaseName(info.index, std::to_string(info.param.value.toUtf8().size()) + "_bytes"); });

// A store that is no regular file (a device or a FIFO named by the
// environment) reads as no store at all, without blocking or filling memory.
TEST(RegEntryStore, ADeviceOrAFifoIsNoStore) {
  HostInstallation host;
  const QString fifo = host.Root() + QStringLiteral("/fifo");
  // A FIFO that nobody writes to; opening it for reading would block.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& store : {QStringLiteral("/dev/zero"), fifo}) {
    SCOPED_TRACE(store.toStdString());
    qputenv("TRACERA_REGISTRY_FILE", QFile::encodeName(store));
    RegEntry reg;
    try {
      // Even the root key, named by an empty string, fails to open, which shows nothing was read
      // from the device or the FIFO.
      reg.OpenKey(QString());
      ADD_FAILURE() << "the root opened";
    } catch (const support::RuntimeError& e) {
      EXPECT_EQ(e.Number(), support::kRegistryKeyNotOpened);
    }
  }
}

}  // namespace
