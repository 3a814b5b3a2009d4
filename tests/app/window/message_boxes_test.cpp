// The operator's message boxes and the error box, answered by the test.
#include "app/message_boxes.h"
#include "app/main_window.h"
#include "core/exception.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace MessageBoxes;

namespace {

// Records what a box showed. It is read inside the answerer, while the box is still open and
// before a button is clicked.
struct Seen {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool modal = false;
};

Seen Read(const QMessageBox& box)
{
    // The fields are filled in declaration order, and the button texts are left empty and gathered
    // in the loop below.
    Seen seen {box.windowTitle(), box.text(), box.icon(), {}, box.isModal()};
    for (const QAbstractButton* b : box.buttons())
        seen.buttons << b->text();
    return seen;
}

// Matches the button text exactly, mnemonic '&' included, as in "&Yes". It returns null when no
// button matches, which is why the callers assert before clicking.
QAbstractButton* ButtonNamed(const QMessageBox& box, const QString& text)
{
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { clearShownBoxes(); }
    // The answerer is reset because the lambdas capture locals of the test by reference; a box
    // shown after the test ends must not call into them.
    void TearDown() override
    {
        setAnswerer(nullptr);
        clearShownBoxes();
    }
};

} // namespace

// The cases show a full stop added after a letter, a digit or '/', accented letters included. None
// is added after ')', '!', a blank, '.', ',' or '-', and none to an empty message.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersBeyondIt)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Port Not Open", "Port Not Open."},
        {"Erro ao abrir a porta (2)", "Erro ao abrir a porta (2)"},
        {"", ""},
        {"Pronto!", "Pronto!"},
        {"espaço no fim ", "espaço no fim "},
        {"já termina.", "já termina."},
        {"vírgula,", "vírgula,"},
        {"hífen-", "hífen-"},
        {"barra/", "barra/."},
        {"versão 7", "versão 7."},
        {"comunicação", "comunicação."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST_F(MessageBoxTest, GuardShowsAnEscapedErrorInTheErrorBox)
{
    std::optional<Seen> seen;
    setAnswerer([&](QMessageBox& box) {
        seen = Read(box);
        ASSERT_NE(ButtonNamed(box, QStringLiteral("OK")), nullptr);
        ButtonNamed(box, QStringLiteral("OK"))->click();
    });
    bool after = false;
    // guarded catches the exception and shows it, so the assignment after the throw is never
    // reached.
    guarded([&] {
        throw InvalidOperationError("Port Not Open");
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_EQ(seen->text, QStringLiteral("Port Not Open."));
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_EQ(seen->buttons, QStringList {QStringLiteral("OK")});
    EXPECT_TRUE(seen->modal);
    // shownBoxes keeps each box that was shown, in order, with its caption and text, and it
    // outlives the box itself.
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_EQ(shownBoxes()[0].text, QStringLiteral("Port Not Open."));

    // Without an error nothing is shown.
    guarded([] {});
    EXPECT_EQ(shownBoxes().size(), 1u);
}

TEST_F(MessageBoxTest, ErrorMessagesAreDecodedAsUtf8OrLatin1)
{
    setAnswerer([](QMessageBox& box) { box.buttons().front()->click(); });
    // The first two messages spell the same word, one in UTF-8 bytes and one in single-byte
    // Latin-1; both must come out as the same text, as 608 and 609 expect.
    guarded([] { throw Exception("Falha na comunica\xc3\xa7\xc3\xa3o"); });
    guarded([] { throw Exception("Falha na comunica\xe7\xe3o"); });
    guarded([] { throw Exception("Erro (13)"); });
    ASSERT_EQ(shownBoxes().size(), 3u);
    EXPECT_EQ(shownBoxes()[0].text, QString::fromUtf8("Falha na comunicação."));
    EXPECT_EQ(shownBoxes()[1].text, QString::fromUtf8("Falha na comunicação."));
    // The message ends in ')', so no full stop is added.
    EXPECT_EQ(shownBoxes()[2].text, QStringLiteral("Erro (13)"));
}

TEST_F(MessageBoxTest, ErrorsReportedByComponentsReachTheWindowsErrorBox)
{
    setAnswerer([](QMessageBox& box) { box.buttons().front()->click(); });
    {
        // While the window exists, its error box is where unhandled errors are reported.
        MainWindow window(loader::SessionTimings {});
        // Reported on the session's thread, shown on the window's.
        reportUnhandledError(Exception("Device vanished"));
        // The report arrives through the event loop. This pumps events for up to 300 rounds of at
        // most 10 ms each, stopping as soon as a box has been shown.
        for (int round = 0; round < 300 && shownBoxes().empty(); ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(shownBoxes().size(), 1u);
        EXPECT_EQ(shownBoxes()[0].text, QStringLiteral("Device vanished."));
        EXPECT_EQ(shownBoxes()[0].icon, QMessageBox::Critical);
    }
    // The window is gone: its box is no longer the reporter.
    reportUnhandledError(Exception("after the window"));
    // Nothing is shown once the window is gone, so the count stays at 1.
    EXPECT_EQ(shownBoxes().size(), 1u);
}

// Each kind shows three boxes (first button clicked, Escape, close), so four kinds give 12 boxes.
// Kinds 0 to 2 take boxes 0 to 8, so box 9 is the first Confirmation box.
TEST_F(MessageBoxTest, EachKindHasItsCaptionIconAndButtons)
{
    const struct {
        Kind kind;
        const char* caption;
        QMessageBox::Icon icon;
        QStringList buttons;
        Answer firstButton;
        Answer escape;
    } cases[] = {
        {Kind::Plain, "Atualizador Velquarin", QMessageBox::NoIcon, {"OK"}, Answer::Ok, Answer::Ok},
        {Kind::Error, "Error", QMessageBox::Critical, {"OK"}, Answer::Ok, Answer::Ok},
        {Kind::Information, "Information", QMessageBox::Information, {"OK"}, Answer::Ok, Answer::Ok},
        {Kind::Confirmation, "Confirm", QMessageBox::Question, {"&Yes", "&No"}, Answer::Yes, Answer::No},
    };
    const QString text = QString::fromUtf8("Posição M1 deletada. Gravar nova versão em M1?");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        std::optional<Seen> seen;
        setAnswerer([&](QMessageBox& box) {
            seen = Read(box);
            ASSERT_NE(ButtonNamed(box, c.buttons.front()), nullptr);
            ButtonNamed(box, c.buttons.front())->click();
        });
        // show returns the answer for the button clicked: Ok for the one-button kinds and Yes for
        // Confirmation.
        EXPECT_EQ(show(c.kind, text), c.firstButton);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(seen->icon, c.icon);
        EXPECT_EQ(seen->buttons, c.buttons);
        EXPECT_EQ(seen->text, text);

        // Escape and the close box count as the escape answer.
        setAnswerer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
        // Escape gives the escape answer: No for a confirmation and Ok for the others.
        EXPECT_EQ(show(c.kind, text), c.escape);
        setAnswerer([](QMessageBox& box) { box.close(); });
        EXPECT_EQ(show(c.kind, text), c.escape);
    }
    EXPECT_EQ(shownBoxes().size(), 12u);
    EXPECT_EQ(shownBoxes()[9].kind, Kind::Confirmation);
}

TEST_F(MessageBoxTest, ConfirmationAnswersNoWithItsButton)
{
    setAnswerer([](QMessageBox& box) { ButtonNamed(box, QStringLiteral("&No"))->click(); });
    EXPECT_EQ(show(Kind::Confirmation, QStringLiteral("Gravar?")), Answer::No);
}

TEST_F(MessageBoxTest, ABoxTheAnswererLeavesOpenIsDismissed)
{
    // The answerer leaves the box open, and show still returns, giving the same answer as Escape
    // for each kind.
    setAnswerer([](QMessageBox&) {});
    EXPECT_EQ(show(Kind::Confirmation, QStringLiteral("Gravar?")), Answer::No);
    EXPECT_EQ(show(Kind::Information, QStringLiteral("Pronto")), Answer::Ok);
}

// A question that lost its moment is closed unanswered: whatever is clicked
// on it afterwards, nobody answered it. The pointer given follows the box
// while it is open only.
TEST_F(MessageBoxTest, AWithdrawnQuestionIsAnsweredByNobody)
{
    // Each of the two buttons is clicked after the withdrawal, and in both cases the answer must
    // be Withdrawn.
    for (const char* button : {"&Yes", "&No"}) {
        SCOPED_TRACE(button);
        QPointer<QMessageBox> open;
        bool hidden = false;
        setAnswerer([&](QMessageBox& box) {
            EXPECT_EQ(open.data(), &box);
            // Withdrawing the open box hides it at once, as the check at 701 shows, so the click
            // that follows counts for nothing.
            withdraw(open.data());
            hidden = !box.isVisible();
            ButtonNamed(box, QString::fromLatin1(button))->click();
        });
        // The last argument receives the open box, which is how the answerer can find it through
        // open.
        EXPECT_EQ(show(Kind::Confirmation, QStringLiteral("Interromper?"), {}, Answer::No, &open), Answer::Withdrawn);
        EXPECT_TRUE(hidden);
        // Once show has returned, the pointer no longer refers to the box.
        EXPECT_TRUE(open.isNull());
    }
    // Answered before anything is withdrawn, the answer stands.
    QPointer<QMessageBox> open;
    setAnswerer([](QMessageBox& box) { ButtonNamed(box, QStringLiteral("&Yes"))->click(); });
    EXPECT_EQ(show(Kind::Confirmation, QStringLiteral("Interromper?"), {}, Answer::No, &open), Answer::Yes);
    withdraw(open.data());
}

TEST_F(MessageBoxTest, BoxTextIsPlain)
{
    setAnswerer([](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        box.buttons().front()->click();
    });
    // The markup and the '%' sign must reach the box unchanged, because the text format is plain.
    show(Kind::Plain, QStringLiteral("<b>(%FB5.6)</b>"));
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text, QStringLiteral("<b>(%FB5.6)</b>"));
}

TEST_F(MessageBoxTest, BoxesAreModalChildrenOfTheWindowCentredOverIt)
{
    struct Placement {
        QWidget* parent = nullptr;
        bool modal = false;
        QPoint centre;
    };
    std::vector<Placement> seen;
    setAnswerer([&](QMessageBox& box) {
        // The frame's centre is recorded so it can be compared with the window's frame centre
        // below.
        seen.push_back({box.parentWidget(), box.isModal(), box.frameGeometry().center()});
        box.buttons().front()->click();
    });
    {
        MainWindow window(loader::SessionTimings {});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        show(Kind::Information, QStringLiteral("Pronto"));
        show(Kind::Confirmation, QStringLiteral("Gravar?"));
        guarded([] { throw Exception("Port Not Open"); });
        ASSERT_EQ(seen.size(), 3u);
        for (const Placement& box : seen) {
            EXPECT_EQ(box.parent, &window);
            EXPECT_TRUE(box.modal);
            const QPoint offset = box.centre - window.frameGeometry().center();
            // The two centres may differ by up to 12 px in x plus y combined: an offset of (6, 6)
            // passes, and (10, 5) fails.
            EXPECT_LE(offset.manhattanLength(), 12) << offset.x() << "," << offset.y();
        }
    }
    // With the window gone a box stands on its own.
    seen.clear();
    show(Kind::Plain, QStringLiteral("Sem janela"));
    ASSERT_EQ(seen.size(), 1u);
    // Once the window has been destroyed, a new box has no parent.
    EXPECT_EQ(seen[0].parent, nullptr);
}
