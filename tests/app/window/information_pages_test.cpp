// The version-history page and the pump list, as the window shows them.
#include "tests/app/window/shown_window.h"

#include "data/embedded.h"
#include "ui/information_pages.h"

#include <QScrollBar>
#include <QTextBlock>

namespace {

// The expected texts in list order, compared exactly at 271 after a Latin-1 read, blanks included,
// such as the trailing one in "A-Aspro Develco " and the one after the dash in the last item.
const char* const Pumps[24] = {
    "G-Gilgarco",  "S-Stratema",      "B-Aspro ABL",        "M-Minnow",
    "T-Tokheim",   "W-Wayne",         "w-Wayne Mex",        "L-Pump Control",
    "I-Tagvero",   "m-Mecanica",      "r-Realtec/Metroval", "A-Aspro Develco ",
    "D-Daruma",    "N-Mileniun GSS",  "8-MTB G180",         "C-Compac",
    "R-Rifran",    "l-LectroCount",   "P-Nouvo Pignone",    "a-Aspirador",
    "g-Safe_Graf", "o-Oleo a Granel", "h-MCSH mecanica",    "V- Gilbarco Veeder R.",
};

} // namespace

TEST_F(ShownWindow, PumpListHoldsTheTwentyFourItemsInTwoColumns)
{
    QListWidget* list = Window->controls().pumpList;
    ASSERT_EQ(list->count(), 24);
    // The list must hold these texts in this order, each one compared by its row index.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(list->item(i)->text(), QString::fromLatin1(Pumps[i])) << i;

    // Twelve items down each column of 121 px, 15 px apart.
    for (int i = 0; i < 24; ++i) {
        const QRect r = list->visualItemRect(list->item(i));
        // Worked example: item 13 is in column 13 / 12 = 1 and row 13 % 12 = 1, so its corner is
        // (121, 15). Item 23 is at (121, 165).
        EXPECT_EQ(r.topLeft(), QPoint(i / 12 * 121, i % 12 * 15)) << list->item(i)->text().toStdString();
        EXPECT_EQ(r.height(), 15);
        EXPECT_EQ(r.width(), 121);
    }
    // The points are 2 px inside a cell. At x = 123 the point falls in the second column, whose
    // first row is item 12.
    EXPECT_EQ(list->itemAt(QPoint(2, 2))->text(), QStringLiteral("G-Gilgarco"));
    EXPECT_EQ(list->itemAt(QPoint(123, 2))->text(), QStringLiteral("D-Daruma"));
    // y = 11 × 15 + 2 = 167 is in the twelfth row, the last one, which holds item 23.
    EXPECT_EQ(list->itemAt(QPoint(123, 11 * 15 + 2))->text(), QStringLiteral("V- Gilbarco Veeder R."));
    // With two columns of twelve items the whole list fits, so neither scroll bar is shown.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());

    EXPECT_EQ(list->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->palette().color(QPalette::Text), QColor(Qt::white));
    // With single selection, choosing row 14 replaces row 3 rather than adding to it.
    list->setCurrentRow(3);
    list->setCurrentRow(14);
    EXPECT_EQ(list->selectedItems().size(), 1);
}

TEST_F(ShownWindow, HistoryPageShowsTheTextFromTheTopUnwrapped)
{
    // The history page must be the current page for the view to be shown and laid out before its
    // geometry is checked.
    Window->controls().pages->setCurrentWidget(Window->controls().historyPage);
    QPlainTextEdit* memo = Window->controls().historyView;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(memo->isVisible());

    EXPECT_EQ(memo->blockCount(), 136);
    EXPECT_EQ(memo->document()->firstBlock().text(), QString::fromUtf8("V 1.0 16/04/09: versão inicial."));
    // The view holds the text without its final break, so adding one back must give the embedded
    // text exactly.
    EXPECT_EQ(
        memo->toPlainText() + QLatin1Char('\n'),
        QString::fromUtf8(embedded::historyText().data(), static_cast<qsizetype>(embedded::historyText().size())));
    EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
    // A point just inside the top-left corner lands in block 0, which holds only while the view is
    // scrolled to the top.
    EXPECT_EQ(memo->cursorForPosition(QPoint(2, 2)).blockNumber(), 0) << "first line at the top";

    // Long lines are reached with the horizontal scroll bar, never wrapped.
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Each maximum is above zero because the content is larger than the view both ways: the
    // longest line has 125 characters and there are 136 lines.
    EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(memo->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::black));

    // Typing changes nothing, but the operator can still select.
    const QString before = memo->toPlainText();
    // Typed text, Delete, Return and a paste all leave the text as it was, which shows the view is
    // read-only.
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("xyz"));
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), before);
    // With the cursor still at the start, Shift+End selects exactly the first line, which shows
    // selection still works in the read-only view.
    QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(memo->textCursor().selectedText(), QString::fromUtf8("V 1.0 16/04/09: versão inicial."));
}

TEST(InformationPages, MemoDoesNotAddALineForTheFinalLineBreak)
{
    QWidget page;
    // With or without a final break, the text "a" and "b" gives the same two blocks, so a trailing
    // break never shows up as an empty line.
    const QPlainTextEdit* memo = InformationPages::createHistoryView(&page, "a\nb\n");
    EXPECT_EQ(memo->blockCount(), 2);
    const QPlainTextEdit* withoutBreak = InformationPages::createHistoryView(&page, "a\nb");
    EXPECT_EQ(withoutBreak->blockCount(), 2);
    EXPECT_EQ(withoutBreak->toPlainText(), QStringLiteral("a\nb"));
}
