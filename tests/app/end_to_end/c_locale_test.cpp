// The window under LANG=C, where the C library words its errors in English
// and Qt's own texts are English unless Qt's translations are loaded: the
// technician still reads Portuguese throughout.
#include "tests/net/loopback_peer.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <cstring>
#include <memory>

namespace {

// Three tests check that, with the C locale in force, the technician's messages and menus stay
// Portuguese. The fixture joins gtest's Test, a CLocale base and WindowFixture, which gives
// Window(), Boxes(), OnBox and WaitUntil. Bases are built in the order listed, so CLocale exists
// before WindowFixture makes the window.
class CLocaleWindowTest : public ::testing::Test, private CLocale, public WindowFixture {};

TEST_F(CLocaleWindowTest, AMissingPortIsToldInPortuguese)
{
    // The C library's text is English here, so the Portuguese third line cannot come straight from
    // strerror.
    ASSERT_STREQ(std::strerror(ENOENT), "No such file or directory");
    OnBox = [](QMessageBox& box) { SaveScreenshot(box, QStringLiteral("missing-port-lang-c")); };
    Window().controls().serialPortBox->setEditText(QStringLiteral("/dev/ktr06-no-such-device"));
    Window().controls().openSerialButton->click();
    ASSERT_EQ(Boxes().size(), 1u);
    const QStringList lines = Boxes()[0].text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    // The first line keeps its English wording and the errno value, 2, which is ENOENT as asserted
    // above.
    EXPECT_EQ(lines[0], QStringLiteral("Unable to open com port (Error: 2)"));
    EXPECT_EQ(lines[1], QStringLiteral("Dispositivo: /dev/ktr06-no-such-device"));
    EXPECT_EQ(lines[2], QString::fromUtf8("Arquivo ou diretório inexistente"));
}

TEST_F(CLocaleWindowTest, AFailedConnectionIsToldInPortuguese)
{
    const struct {
        const char* what;
        QString typed;
        QString status;
        bool socketBox; // the socket's own error box comes too (the attempt could not start)
    } cases[] = {
        {"refused", QStringLiteral("127.0.0.1:%1").arg(LoopbackPeer::closedPort()), QStringLiteral("Conexão recusada"),
         false},
        // A multicast address: the system refuses a TCP route to it at once,
        // and nothing is sent.
        {"no route", QStringLiteral("224.0.0.1"), QString::fromUtf8("Rede inalcançável"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes from the previous case are cleared, so the count checked below belongs to this
        // case alone.
        MessageBoxes::clearShownBoxes();
        Window().controls().addressBox->setEditText(c.typed);
        Window().controls().connectButton->click();
        // The failed attempt must be back at Closed within 5000 ms before the status text is read.
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
        EXPECT_EQ(Window().statusPanel(0)->text(),
                  QStringLiteral("Falha ao conectar em ") + c.typed + QStringLiteral(": ") + c.status);
        ExpectRow(Window(), NoLink);
        // A refused connection opens no box; the unroutable address adds exactly one, from the
        // socket.
        EXPECT_EQ(Boxes().size(), c.socketBox ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so this guard keeps Boxes()[0] from being read when no
        // box came.
        if (c.socketBox && !Boxes().empty()) {
            EXPECT_TRUE(Boxes()[0].text.startsWith(QStringLiteral("Windows socket error: ")))
                << Boxes()[0].text.toStdString();
        }
    }
}

TEST_F(CLocaleWindowTest, TheTextBoxesContextMenuIsPortuguese)
{
    QLineEdit* typed = Window().controls().serialPortBox->lineEdit();
    ASSERT_NE(typed, nullptr);
    typed->setText(QStringLiteral("COM1"));
    // Qt hands ownership of this menu to the caller; unique_ptr deletes it at the test's end.
    const std::unique_ptr<QMenu> menu(typed->createStandardContextMenu());
    QStringList texts;
    // Separators are skipped, and the shortcut after the tab is cut off: "&Copiar\tCtrl+C" keeps
    // "&Copiar".
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(texts, (QStringList {QStringLiteral("&Desfazer"), QStringLiteral("&Refazer"), QStringLiteral("Recor&tar"),
                                   QStringLiteral("&Copiar"), QStringLiteral("C&olar"), QStringLiteral("Excluir"),
                                   QStringLiteral("Selecionar tudo")}));
}

} // namespace
