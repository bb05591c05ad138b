// The language of tracera's own texts: the text report, the plots, the HTML
// and PDF reports, verdict words and the lines that tell what a message box
// showed. The texts come from tracera's own catalogues, kept beside the
// agent's and written in the same "number=text" form, one file per language
// code and block ("ENU900000.txt", "DEU900000.txt"):
//   - block 900000 holds phrases: the English text of a phrase (with %0% to
//     %9% standing for a word or number) and its translation under the same
//     number. A report line is written in English and translated phrase by
//     phrase, the longest phrase first, so that English output is the code's
//     own text, byte for byte;
//   - block 901000 holds texts the code asks for by number (the ids below,
//     901001 to 901099), and from 901100 on whole texts looked up by their
//     English (captions, table headings, short words that must not be taken
//     for a phrase inside a longer text).
// In a language with the decimal comma every number of a translated text
// gets one (no thousands grouping). The JSON report stays language-neutral.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace apps {

// The two blocks of tracera's own catalogues.
inline constexpr long kPhraseBlock = 900000;
inline constexpr long kOwnTextBlock = 901000;

// Texts the code asks for by number.
namespace ownText {
inline constexpr long kDecimalSeparator = 901001;  // "." or ","
inline constexpr long kHtmlLanguage = 901002;      // the HTML report's lang attribute ("en", "de")
inline constexpr long kMessageBoxLine = 901003;    // message box "%0%": %1% -> %2% pressed
inline constexpr long kVerdictIn = 901010;
inline constexpr long kVerdictOut = 901011;
inline constexpr long kNotMeasured = 901012;
inline constexpr long kOutBy = 901013;
inline constexpr long kPointsRaw = 901014;       // "raw" in "the %1 points"
inline constexpr long kPointsFiltered = 901015;  // "filtered" in "the %1 points"
// Numbers below this one are asked for by number only.
inline constexpr long kFirstWholeText = 901100;
}  // namespace ownText
// Every number above, for the test that both languages hold them.
QList<long> OwnTextIdsUsed();

// Chooses the language by the host's locale id (1033 English, 1031 German):
// its catalogues when they are installed, English otherwise.
void SetReportLanguage(long language);
// The three-letter code of the language in use ("ENU" when English).
QString ReportLanguageCode();
// True when the texts are translated (the language is not English).
bool ReportTranslated();

// The text of id in the language in use, the English one when the language
// lacks it, "" when neither has it.
QString OwnText(long id);
// The same with %0% to %9% replaced by args.
QString FormatOwnText(long id, const QStringList& args);
// english in English; otherwise the text of id in the language in use.
QString Tr(long id, const QString& english);
// The translation of a whole English text of block 901000 (a caption, a
// verdict word); the phrases when there is none.
QString ExactText(const QString& english);
// An English text of the report in the language in use: a whole text of
// block 901000 as such, else its phrases translated (a word or number a
// phrase holds is translated only when it is a whole phrase itself) and,
// with the decimal comma, its numbers written with it. Unchanged in English.
QString Localised(const QString& english);
// Only the numbers of text in the language's form (for texts that hold a
// user's words, such as a characteristic's name, and figures).
QString LocalisedNumbers(const QString& text);

// The numbers of a catalogue block of a language ("ENU", "DEU"), read from
// the installed catalogue; empty when it is missing. For the tests.
QList<long> CatalogueNumbers(const QString& code, long block);
// The text of number id in a language's catalogue, "" when missing.
QString CatalogueText(const QString& code, long id);

}  // namespace apps
