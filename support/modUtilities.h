// Small services every window and command object shares: the host's folders,
// help files and topics, the system font, window placement, queued button
// clicks and the numeric key filter. The pure text rules (FixDecimalPoint,
// CombinePath, FileExists, LanguageCode) live in support/TextRules.h.
#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QLocale;
class QUrl;
class QLineEdit;
class QWidget;

namespace modUtilities {

// The host's folder for temporary files (settings "Quantora\Settings",
// "TempDirectory"), trimmed; raises 5001 when the key cannot be opened.
QString GetTempDirectory();
// The host's installation folder, trimmed; raises 5001 likewise.
QString GetInstallDirectory();
// The installation's "Bin" folder.
QString GetBinDirectory();
// The folder of the program's executable (catalogues and help files are
// looked for here first), without a separator at its end.
QString AppPath();
// Makes AppPath() answer folder; an empty text returns to the executable's
// folder. For tests.
void SetAppPath(const QString& folder);
// Looks for the help file of language (then English) in the program's folder
// and the Bin folder; the one found becomes the application's help file.
bool FindHelpFile(long language, const QString& base);
// The application's help file ("" when none was found).
QString HelpFile();
// Opens topic of the application's help file in the desktop's viewer: 1 when
// the viewer took it, 0 when it did not or there is no help file.
long ShowHelpTopic(QWidget* window, long topic);
// The address ShowHelpTopic opens for topic of help file file.
QUrl HelpTopicUrl(const QString& file, long topic);
// Who opens help addresses; the default is the desktop's viewer. An empty
// function restores the default. For tests and embedding hosts.
using HelpOpener = std::function<bool(const QUrl&)>;
void SetHelpOpener(HelpOpener opener);
// Forgets the application's help file.
void ClearHelpFile();
// Gives window and its controls the platform's user-interface font, with the
// smallest size the user's locale can read.
void ApplySystemFont(QWidget* window);
// The same under the given user locale.
void ApplySystemFont(QWidget* window, const QLocale& userLocale);
// The smallest font size (points) for controls under userLocale: 9 for
// Chinese (China, Taiwan), Japanese and Korean, 8 otherwise.
int MinimumFontSize(const QLocale& userLocale);
// Centres window on its screen.
void CenterForm(QWidget* window);
// Clicks button after the current event handler has returned.
void PostButtonClick(QAbstractButton* button);
// Numeric key filter of a text box: a refused key beeps and becomes 0.
void FilterNumericKey(int& key, QLineEdit* box, bool allowNegative, bool allowDecimal);

}  // namespace modUtilities
