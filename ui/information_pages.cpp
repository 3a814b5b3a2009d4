/*
 * Builds the window's two fixed information widgets: a read-only box for the version history and a
 * two-column list of pump protocols. Each factory creates its widget under the given parent, then
 * sets geometry, a pixel-sized font and text and base colours through the local helpers before
 * filling in the content. The list's rows come from pumpItems, whose static list is built on its
 * first call and shared by every later call.
 */
#include "ui/information_pages.h"

#include "ui/look.h"

#include <QFont>
#include <QPalette>
#include <QScrollBar>

namespace InformationPages {
namespace {

// The size is set in pixels, not points, so the text height does not depend on the screen's
// resolution.
QFont pixelFont(const char* family, int pixelSize)
{
    QFont font {QString::fromLatin1(family)};
    font.setPixelSize(pixelSize);
    return font;
}

// Only the Text and Base roles change; every other palette role keeps the widget's current value.
void setColours(QWidget* widget, const QColor& text, const QColor& base)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Base, base);
    widget->setPalette(pal);
}

// Two columns take 2 × 121 = 242 px of the 243 px list. Its 187 px height holds 12 rows of 15 px
// (180 px), so 2 × 12 = 24 cells, one for each protocol.
constexpr int kListColumnWidth = 121;
constexpr int kListItemHeight = 15;

} // namespace

QPlainTextEdit* createHistoryView(QWidget* page, std::string_view historyUtf8)
{
    auto* view = new QPlainTextEdit(page);
    view->setGeometry(0, 16, 673, 363);
    view->setFont(pixelFont(look::sansFamily, 12));
    setColours(view, Qt::black, Qt::white);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setReadOnly(true);
    // Read-only still lets the operator move through the text and select it.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // Only one trailing line break is dropped, so "a\n\n" still shows one empty line after "a".
    if (!historyUtf8.empty() && historyUtf8.back() == '\n')
        historyUtf8.remove_suffix(1);
    view->setPlainText(QString::fromUtf8(historyUtf8.data(), static_cast<qsizetype>(historyUtf8.size())));
    // After setPlainText, this puts the caret at the start, so the view opens at the first line.
    view->moveCursor(QTextCursor::Start);
    return view;
}

const QStringList& pumpItems()
{
    // A function-local static, so the list is built once and the returned reference stays valid
    // for the program's lifetime.
    static const QStringList items = {
        QStringLiteral("G-Gilgarco"),         QStringLiteral("S-Stratema"),
        QStringLiteral("B-Aspro ABL"),        QStringLiteral("M-Minnow"),
        QStringLiteral("T-Tokheim"),          QStringLiteral("W-Wayne"),
        QStringLiteral("w-Wayne Mex"),        QStringLiteral("L-Pump Control"),
        QStringLiteral("I-Tagvero"),          QStringLiteral("m-Mecanica"),
        QStringLiteral("r-Realtec/Metroval"), QStringLiteral("A-Aspro Develco "),
        QStringLiteral("D-Daruma"),           QStringLiteral("N-Mileniun GSS"),
        QStringLiteral("8-MTB G180"),         QStringLiteral("C-Compac"),
        QStringLiteral("R-Rifran"),           QStringLiteral("l-LectroCount"),
        QStringLiteral("P-Nouvo Pignone"),    QStringLiteral("a-Aspirador"),
        QStringLiteral("g-Safe_Graf"),        QStringLiteral("o-Oleo a Granel"),
        QStringLiteral("h-MCSH mecanica"),    QStringLiteral("V- Gilbarco Veeder R."),
    };
    return items;
}

QListWidget* createPumpList(QWidget* group)
{
    auto* list = new QListWidget(group);
    list->setGeometry(7, 22, 243, 187);
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(pixelFont(look::serifFamily, 12));
    setColours(list, Qt::white, Qt::black);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Items run down the first column and continue at the top of the second.
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setSpacing(0);
    // The 24 items fill both columns exactly; a scroll bar would only steal rows.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(true);
    // The fixed grid cell makes the list wrap to its second column after exactly 12 rows.
    list->setGridSize(QSize(kListColumnWidth, kListItemHeight));
    list->addItems(pumpItems());
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSizeHint(QSize(kListColumnWidth, kListItemHeight));
    return list;
}

} // namespace InformationPages
