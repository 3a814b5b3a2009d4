#pragma once
// The two fixed pieces of information the window shows: the firmware's
// version history (on the second page) and the pump protocols it supports.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>

#include <string_view>

namespace InformationPages {

// The version-history box on its page, at (0, 16), 673 x 363: read-only,
// unwrapped, both scroll bars, black on white. historyUtf8 is shown as stored,
// first line at the top; a final line break does not add an empty line. The
// caller gives it its object name.
QPlainTextEdit* createHistoryView(QWidget* page, std::string_view historyUtf8);

// The supported pump protocols, in list order: 24 items.
const QStringList& pumpItems();

// The pump list in its group, at (7, 22), 243 x 187: white on black,
// no border, items 15 px high in two columns of 121 px, single selection. The
// caller gives it its object name.
QListWidget* createPumpList(QWidget* group);

} // namespace InformationPages
