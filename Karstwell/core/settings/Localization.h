#pragma once

#include <QString>
#include <QStringList>

// Every text the user sees is a dotted key looked up in the program's tables, one table per
// language, at the moment it is shown. English is complete and the fallback.

// The key's text in the override language (the languageOverride preference) or, without one, in
// the user's preferred language; then the English text; then the key itself. Any thread.
QString localized(const QString& key);

// The key's text in the named language only; the key itself when that language has no table.
// Used with "en" for the few texts that are always shown in English.
QString localizedIn(const QString& key, const QString& language);

namespace Localization {

// The language codes that have a table, English first.
QStringList availableLanguages();

// For tests: reads the tables from another folder (files named "<code>.json"); an empty text
// goes back to the program's own tables.
void setTablesForTesting(const QString& folder);

// The override the lookup would use now (empty when there is none).
QString currentOverride();

// Starts reading the tables of the user's preferred language and of English on a thread of its
// own, so that the first text the start shows does not wait for them. Once a run.
void readAhead();
// Waits for that read to end. The reader uses Qt (the locale, the resources): it must have ended
// before the application and the program's statics go.
void finishReadAhead();

} // namespace Localization
