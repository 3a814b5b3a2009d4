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

// The languages carried, as their translation files name them ("pt_BR").
QStringList carried();

} // namespace translations
