// Small services every window and command object shares: the host's folders,
// help files and topics, the system font, window placement, queued button
// clicks and the numeric key filter. The pure text rules (FixDecimalPoint,
// CombinePath, FileExists, LanguageCode) live in support/TextRules.h.
#pragma once

#include <QString>

class QAbstractButton;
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
// Looks for the help file of language (then English) in the program's folder
// and the Bin folder; the one found becomes the application's help file.
bool FindHelpFile(long language, const QString& base);
// The application's help file ("" when none was found).
QString HelpFile();
// Opens topic of the application's help file; 0 when there is none.
long ShowHelpTopic(QWidget* window, long topic);
// Gives window and its controls the platform's user-interface font.
void ApplySystemFont(QWidget* window);
// Centres window on its screen.
void CenterForm(QWidget* window);
// Clicks button after the current event handler has returned.
void PostButtonClick(QAbstractButton* button);
// Numeric key filter of a text box: a refused key beeps and becomes 0.
void FilterNumericKey(int& key, QLineEdit* box, bool allowNegative, bool allowDecimal);

}  // namespace modUtilities
