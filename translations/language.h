#pragma once
// The translations the window carries, through Qt: the texts the project
// adds are written in English and carried in Brazilian Portuguese (the .qm
// made from ktr06_pt_BR.ts). The window always speaks Portuguese;
// ktr06-flash, without Qt, uses message_table.h.
#include <QString>
#include <QStringList>

namespace translations {

// Installs the carried translation into the running application, once;
// an empty language, or one not carried, leaves the English source texts.
// True when a translation is in use afterwards.
bool install(const QString& language);

// Installs Qt's own translation of its texts (a line edit's context menu,
// standard dialog buttons) into the running application, once: the one
// carried under :/i18n when the program carries it (on Windows, whose Qt is
// linked in and has no folder of translations), else from Qt's translations
// folder (Debian package qt6-translations-l10n). True when found.
bool installQtTranslations(const QString& language);

// `source` in `context` as the carried translation for `language` has it,
// without an application object or an installed translator (for what is said
// before the application exists); the source text when there is none.
QString translated(const QString& language, const char* context, const char* source);

// The languages carried, as their translation files name them ("pt_BR").
QStringList carried();

} // namespace translations
