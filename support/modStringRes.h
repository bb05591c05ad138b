// Localised texts by number, from the string catalogues of the host
// installation: one catalogue per language code and block of numbers,
// loaded on first use and released when a command ends.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace modStringRes {

// Empties the catalogue table; every command object calls it first.
void ResetStringResources();
// Chooses the language; 0 takes the installation's default language, which is
// written back into language. Returns true.
bool InitStringResources(long& language);
// The text of string lId in the current language, or the fallback text.
QString GetResString(long lId);
// The text of string lId with %0% to %9% replaced by args (at most ten).
QString FormatResString(long lId, const QVariantList& args = {});
// Unloads every catalogue and forgets the language.
void ReleaseStringResources();

// The ending of a catalogue's file name: a catalogue is named by the language
// code, the block number with at least five digits and this ending
// ("ENU110000.txt").
QString CatalogueSuffix();
// Reads one catalogue file ("number=text" lines) into texts; false when it
// is not a readable regular file. For the program's own catalogues, which
// are kept apart from the agent's.
bool ReadCatalogueFile(const QString& path, QHash<long, QString>& texts);
// The paths of the catalogues loaded now, in the order they were loaded.
QStringList LoadedCatalogues();
// The three-letter code of the current language ("" when released).
QString LanguageCodeInUse();

}  // namespace modStringRes
