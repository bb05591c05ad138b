/*
 * Keeps one process-wide state behind S(): an AppPath override, the help file found and a help
 * opener. Host folders are read from the "Quantora\Settings" key on every call. FindHelpFile
 * stores the file it finds, and ShowHelpTopic needs that file before it can build a URL for the
 * opener or the desktop viewer. The remaining functions are stateless helpers for fonts, centring,
 * queued clicks and numeric key filtering.
 */
#include "support/modUtilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include "support/RegEntry.h"
#include "support/TextRules.h"

namespace modUtilities {
namespace {

// The two help forms, in the order they are preferred: the single-page HTML
// help (one anchor per topic) and the plain-text help (opened whole).
const QString kCompiledHelp = QStringLiteral(".html");
// Only the .html form gets a topic fragment in HelpTopicUrl; a .txt help opens at its start.
const QString kClassicHelp = QStringLiteral(".txt");

// Starts empty: appPath falls back to the executable's folder, helpFile means no help, and opener
// means the desktop viewer.
struct State {
  QString appPath;
  QString helpFile;
  HelpOpener opener;
};

// A function-local static, built on first use, so every function here shares one instance.
State& S() {
  static State state;
  return state;
}

// The key is opened again on each call; nothing is cached, so changed settings show at once.
QString HostSetting(const QString& name) {
  RegEntry reg;
  reg.OpenKey(QStringLiteral("Quantora\\Settings"));
  return reg.GetString(name).trimmed();
}

// Goes through std::string because CombinePath works on std::string; the text round-trips as
// UTF-8.
QString Joined(const QString& folder, const QString& name) {
  return QString::fromStdString(support::CombinePath(folder.toStdString(), name.toStdString()));
}

}  // namespace

QString GetTempDirectory() { return HostSetting(QStringLiteral("TempDirectory")); }

QString GetInstallDirectory() { return HostSetting(QStringLiteral("InstallDirectory")); }

QString GetBinDirectory() { return GetInstallDirectory() + QDir::separator() + QStringLiteral("Bin"); }

QString AppPath() {
  if (!S().appPath.isEmpty()) return S().appPath;
  return QCoreApplication::applicationDirPath();
}

void SetAppPath(const QString& folder) { S().appPath = folder; }

bool FindHelpFile(long language, const QString& base) {
  try {
    const QString code = QString::fromStdString(support::LanguageCode(language));
    const QString english = QStringLiteral("ENU");
    // The Bin folder is read only when the program's folder holds nothing
    // that fits, so a host without settings still finds help beside the program.
    const QString app = AppPath();
    for (const QString& form : {kCompiledHelp, kClassicHelp}) {
      for (const QString& lang : {code, english}) {
        const QString name = base + lang + form;
        // Place 0 is the program's folder and place 1 the Bin folder. For base "Help" and code XYZ
        // the order is app/HelpXYZ.html, Bin/HelpXYZ.html, app/HelpENU.html, Bin/HelpENU.html,
        // then the same four with .txt. An exception from GetBinDirectory ends the whole search.
        for (int place = 0; place < 2; ++place) {
          const QString path = Joined(place == 0 ? app : GetBinDirectory(), name);
          if (support::FileExists(path.toStdString())) {
            S().helpFile = path;
            return true;
          }
        }
      }
    }
  } catch (...) {
    // A host without settings simply has no help file here.
  }
  return false;
}

QString HelpFile() { return S().helpFile; }

void ClearHelpFile() { S().helpFile.clear(); }

QUrl HelpTopicUrl(const QString& file, long topic) {
  QUrl url = QUrl::fromLocalFile(file);
  if (file.endsWith(kCompiledHelp, Qt::CaseInsensitive)) {
    // For example, "help.html" and topic 42 give a file URL ending in "#topic-42". The ending is
    // compared without case, so ".HTML" matches too.
    url.setFragment(QStringLiteral("topic-") + QString::number(topic));
  }
  return url;
}

void SetHelpOpener(HelpOpener opener) { S().opener = std::move(opener); }

long ShowHelpTopic(QWidget* /*window*/, long topic) {
  const QString file = S().helpFile;
  if (file.isEmpty()) return 0;
  const QUrl url = HelpTopicUrl(file, topic);
  // A test opener that returns false makes the result 0, just as a refusing viewer would.
  const bool opened = S().opener ? S().opener(url) : QDesktopServices::openUrl(url);
  return opened ? 1 : 0;
}

int MinimumFontSize(const QLocale& userLocale) {
  switch (userLocale.language()) {
    case QLocale::Japanese:
    case QLocale::Korean:
      return 9;
    case QLocale::Chinese: {
      const QLocale::Territory t = userLocale.territory();
      // Chinese in any other territory gets the 8-point minimum.
      return (t == QLocale::China || t == QLocale::Taiwan) ? 9 : 8;
    }
    default:
      return 8;
  }
}

void ApplySystemFont(QWidget* window) { ApplySystemFont(window, QLocale::system()); }

void ApplySystemFont(QWidget* window, const QLocale& userLocale) {
  if (window == nullptr) return;
  const QString face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont windowFont = window->font();
  windowFont.setFamily(face);
  window->setFont(windowFont);
  const int minimum = MinimumFontSize(userLocale);
  // findChildren is recursive, so nested controls change too; the window's own font gets only the
  // family, not the minimum size.
  for (QWidget* control : window->findChildren<QWidget*>()) {
    QFont font = control->font();
    const bool bold = font.bold();
    const bool italic = font.italic();
    const qreal size = font.pointSizeF();
    font.setFamily(face);
    font.setBold(bold);
    font.setItalic(italic);
    // A font sized in pixels has no point size to raise.
    if (size > 0) font.setPointSizeF(size < minimum ? minimum : size);
    control->setFont(font);
  }
}

void CenterForm(QWidget* window) {
  if (window == nullptr) return;
  QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Uses the full screen geometry, not the available area. A 400x300 frame on a 1920x1080 screen
  // at 0,0 moves to (760, 390).
  const QRect area = screen->geometry();
  const QRect frame = window->frameGeometry();
  window->move(area.left() + (area.width() - frame.width()) / 2,
               area.top() + (area.height() - frame.height()) / 2);
}

void PostButtonClick(QAbstractButton* button) {
  if (button == nullptr) return;
  // Queued, so the click runs only once the event loop takes control again.
  QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

void FilterNumericKey(int& key, QLineEdit* box, bool allowNegative, bool allowDecimal) {
  const QString sep = QString::fromStdString(support::DecimalSeparator());
  // An empty separator falls back to '.'; otherwise only its first code point is used.
  const char32_t sepChar = sep.isEmpty() ? U'.' : sep.toUcs4().value(0);
  std::u32string text;
  int selStart = 0;
  int selLength = 0;
  if (box != nullptr) {
    const QString boxText = box->text();
    text = boxText.toStdU32String();
    const int start = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
    const int length = box->hasSelectedText() ? int(box->selectedText().size()) : 0;
    // Positions in characters, not in UTF-16 units.
    selStart = int(boxText.left(start).toUcs4().size());
    selLength = int(boxText.mid(start, length).toUcs4().size());
  }
  // A key of zero or below is refused without asking AcceptNumericKey. A null box passes empty
  // text at position 0.
  const bool accept = key > 0 && support::AcceptNumericKey(char32_t(key), text, selStart, selLength,
                                                           allowNegative, allowDecimal, sepChar);
  if (!accept) {
    QApplication::beep();
    key = 0;
  }
}

}  // namespace modUtilities
