// The address box and the network link's status: host names and ports, text
// that is no address, the deadline of an attempt nobody answers, and the
// addresses offered next time.
#include "tests/net/unresolvable_name.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include "data/project_version.h"
#include "net/tcp_connection.h"
#include "tests/net/loopback_peer.h"

#include <cstdio>
#include <cstdlib>

namespace {

const QString Neutral = QStringLiteral("Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0");

// The window as started with this connect deadline in its timings.
void StartWindowWithDeadline(WindowFixture& fixture, int deadlineMs)
{
    fixture.Timings.connectDeadline = std::chrono::milliseconds(deadlineMs);
    fixture.ReopenWindow();
}

bool AttemptUnderWay(MainWindow& window)
{
    return ReadLinks(window, [](SerialPort&, TcpClient& tcp) {
        return !tcp.isActive() && tcp.connection()->handle() != InvalidSocket;
    });
}

} // namespace

TEST_F(WindowTest, AnAttemptNobodyAnswersFailsAtTheDeadline)
{
    // The product's 20 s are waited out in connect_deadline_test.cpp.
    const struct {
        int deadlineMs;
    } cases[] = {
        {400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deadlineMs);
        StartWindowWithDeadline(*this, c.deadlineMs);
        EXPECT_EQ(WindowAccess(Window()).tcpClient().connectTimeout(), c.deadlineMs);

        UnansweringListener listener;
        Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
        const auto clickedAt = std::chrono::steady_clock::now();
        Window().controls().connectButton->click();
        ExpectAttemptRow(Window());
        EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectando em 127.0.0.1:%1").arg(listener.port()));
        // The deadline the attempt was given, the figure after its connect
        // call (between the click and now): the one it is seen to end at.
        const auto deadline = AttemptDeadline(Window());
        ASSERT_TRUE(deadline.has_value());
        EXPECT_GE(*deadline, clickedAt + std::chrono::milliseconds(c.deadlineMs));
        EXPECT_LE(*deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(c.deadlineMs));

        // Still waiting shortly before the deadline (when the machine let the
        // look happen before it)...
        WaitUntil([] { return false; }, c.deadlineMs / 2);
        const bool underWay = AttemptUnderWay(Window());
        if (std::chrono::steady_clock::now() < *deadline) {
            EXPECT_TRUE(underWay);
            ExpectAttemptRow(Window());
        }
        // ...and failed through the failed-connect path soon after it: the
        // window's own ticks from the deadline until it shows the failure are
        // a few even on a busy machine (its thread and the session's wait
        // their turn alike), while an attempt that outlived its deadline by
        // half of it let the window run 15 of them on a machine as busy.
        constexpr int TickMs = 10;
        WindowTicks ticksPastDeadline(TickMs, [&] { return std::chrono::steady_clock::now() >= *deadline; });
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 30000));
        ticksPastDeadline.stop();
        EXPECT_GE(std::chrono::steady_clock::now(), *deadline);
        EXPECT_LT(ticksPastDeadline.count(), c.deadlineMs / 4 / TickMs)
            << "the window ran " << ticksPastDeadline.count() << " ticks of " << TickMs
            << " ms between the deadline and the failure";
        std::printf("ticks of a %d ms timer between the deadline and the failure shown: %d\n", TickMs,
                    ticksPastDeadline.count());
        EXPECT_FALSE(AttemptDeadline(Window()).has_value());
        // The address as typed, its port too.
        EXPECT_EQ(Window().statusPanel(0)->text(),
                  QStringLiteral("Falha ao conectar em 127.0.0.1:%1: sem resposta").arg(listener.port()));
        ExpectRow(Window(), NoLink);
        EXPECT_FALSE(AttemptUnderWay(Window()));
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(WindowTest, AnAttemptIsGivenUpFromTheButtonThatStartedIt)
{
    StartWindowWithDeadline(*this, 600);
    UnansweringListener listener;
    const QString typed = QStringLiteral("127.0.0.1:%1").arg(listener.port());
    Window().controls().addressBox->setEditText(typed);
    Window().controls().connectButton->click();
    ExpectAttemptRow(Window());

    Window().controls().connectButton->click();
    // Given up at once, and said so; the socket is closed.
    EXPECT_EQ(Window().linkState(), MainWindow::LinkState::Closed);
    ExpectRow(Window(), NoLink);
    EXPECT_EQ(Window().statusPanel(0)->text(), QString::fromUtf8("Conexão com %1 cancelada").arg(typed));
    EXPECT_FALSE(AttemptUnderWay(Window()));
    // Past the attempt's deadline nothing comes back from it.
    WaitUntil([] { return false; }, 900);
    ExpectRow(Window(), NoLink);
    EXPECT_EQ(Window().statusPanel(0)->text(), QString::fromUtf8("Conexão com %1 cancelada").arg(typed));
    EXPECT_TRUE(Boxes().empty());

    // The button is the technician's again: a board that answers is reached.
    StartSim();
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort()));
    Window().controls().connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 5000));
    ExpectRow(Window(), NetworkConnected);
}

TEST_F(WindowTest, AHostNameAndAPortReachTheBoard)
{
    StartSim();
    Window().controls().addressBox->setEditText(QStringLiteral(" localhost:%1 ").arg(Sim().tcpPort()));
    Window().controls().connectButton->click();
    // The name is looked up and the connection made away from the window:
    // the click has returned before, the window still connecting.
    EXPECT_EQ(Window().linkState(), MainWindow::LinkState::Connecting);
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectando em localhost:%1").arg(Sim().tcpPort()));
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 5000));
    ExpectRow(Window(), NetworkConnected);
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectado a localhost:%1").arg(Sim().tcpPort()));

    RunCommand(Window(), Window().controls().probeButton);
    EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
    CloseLink(Link::Network);
    ExpectRow(Window(), NoLink);
    EXPECT_EQ(Window().statusPanel(0)->text(), Neutral);
}

TEST_F(WindowTest, TextThatIsNoAddressIsRefusedAndTheButtonStaysUsable)
{
    const struct {
        const char* text;
        const char* reason; // part of what the status bar says
    } cases[] = {
        {"", "vazio"},
        {"   ", "vazio"},
        {"999.1.1.1", "999 é maior que 255"},
        {"10.0.0", "quatro números"},
        {"255.255.255.255", "broadcast"},
        {"0.0.0.0", "não é o endereço de uma placa"},
        {"placa da bomba", "' ' não é permitido"},
        {"placa_1", "'_' não é permitido"},
        {"10.0.0.9:", "Falta a porta"},
        {"10.0.0.9:0", "de 1 a 65535"},
        {"10.0.0.9:65536", "de 1 a 65535"},
        {"10.0.0.9:http", "não é um número"},
        {"http://10.0.0.9/", "'http://10.0.0.9/' é um endereço da web: digite só o endereço da placa, como 10.0.0.9"},
        {":1771", "Falta o host"},
        {"fe80::1", "mais de um ':'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Window().controls().addressBox->setEditText(QString::fromUtf8(c.text));
        Window().controls().connectButton->click();
        const QString status = Window().statusPanel(0)->text();
        EXPECT_TRUE(status.startsWith(QString::fromUtf8("Endereço inválido: "))) << status.toStdString();
        EXPECT_TRUE(status.contains(QString::fromUtf8(c.reason))) << status.toStdString();
        // Nothing was attempted, nothing is left waiting.
        EXPECT_FALSE(AttemptUnderWay(Window()));
        ExpectRow(Window(), NoLink);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(WindowTest, ANameThatDoesNotResolveFailsWithTheResolversWords)
{
    const QString name = QString::fromLatin1(unresolvableHostName());
    Window().controls().addressBox->setEditText(name);
    // The click waits for the attempt's start, and the lookup may fail
    // before that: "Conectando em" may be gone already (an attempt under way
    // shows it in AnAttemptNobodyAnswersFailsAtTheDeadline).
    Window().controls().connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 20000));
    const QString status = Window().statusPanel(0)->text();
    const QString prefix = QStringLiteral("Falha ao conectar em ") + name + QStringLiteral(": ");
    ASSERT_TRUE(status.startsWith(prefix)) << status.toStdString();
    const QString reason = status.mid(prefix.size());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_NE(reason, QStringLiteral("sem resposta"));
    ExpectRow(Window(), NoLink);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, TheAddressesUsedAreOfferedFirstNextTime)
{
    StartSim();
    const QString viaName = QStringLiteral("localhost:%1").arg(Sim().tcpPort());
    const QString viaNumber = QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort());
    for (const QString& address : {viaName, viaNumber}) {
        Window().controls().addressBox->setEditText(address);
        Window().controls().connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 5000));
        CloseLink(Link::Network);
    }
    // An address that never connected is not remembered.
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(LoopbackPeer::closedPort()));
    Window().controls().connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));

    ReopenWindow();
    QComboBox* box = Window().controls().addressBox;
    EXPECT_EQ(box->currentText(), viaNumber);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), viaNumber);
    EXPECT_EQ(box->itemText(1), viaName);
    EXPECT_EQ(box->itemText(2), QStringLiteral("192.168.1.200")); // the board's factory address
    for (int i = 0; i < box->count(); ++i)
        EXPECT_FALSE(box->itemText(i).startsWith(QStringLiteral("COM")));

    // The offered address connects as it stands.
    Window().controls().connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 5000));
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectado a ") + viaNumber);
}
