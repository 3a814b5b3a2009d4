// The link groups: which buttons may be used and what the indicators show as
// the links open and close.
#include "data/project_version.h"
#include "tests/net/loopback_peer.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QColor Black(0, 0, 0);

} // namespace

TEST_F(WindowTest, SerialLinkOpensAndClosesWithTheWindowFollowing)
{
    StartSim();
    ExpectRow(Window(), NoLink);
    OpenLink(Link::Serial);
    ExpectRow(Window(), SerialOpen);

    // Closing turns both bank buttons off, whatever they were.
    RunCommand(Window(), Window().controls().probeButton);
    EXPECT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
    CloseLink(Link::Serial);
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
    ExpectRow(Window(), NoLink);
}

TEST_F(WindowTest, NetworkLinkShowsConnectingThenConnectedThenDisconnected)
{
    StartSim();
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort()));
    Window().controls().connectButton->click();
    // The attempt is under way (the button gives it up), unless the session's
    // thread made the loopback connection before the click returned (an
    // attempt nobody answers shows the row for sure: see the deadline tests).
    if (Window().linkState() == MainWindow::LinkState::Connecting) {
        ExpectAttemptRow(Window());
        EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectando em 127.0.0.1:%1").arg(Sim().tcpPort()));
    }
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 5000));
    ExpectRow(Window(), NetworkConnected);
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectado a 127.0.0.1:%1").arg(Sim().tcpPort()));

    CloseLink(Link::Network);
    EXPECT_FALSE(WindowAccess(Window()).tcpClient().isActive());
    ExpectRow(Window(), NoLink);
    EXPECT_EQ(Window().statusPanel(0)->text(),
              QStringLiteral("Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0"));
}

TEST_F(WindowTest, BoardClosingTheConnectionShowsTheDisconnectedRow)
{
    StartSim();
    OpenLink(Link::Network);
    StopSim();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
    ExpectRow(Window(), NoLink);
}

TEST_F(WindowTest, RefusedConnectionGivesTheConnectButtonBack)
{
    const int port = LoopbackPeer::closedPort();
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(port));
    Window().controls().connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
    // The system's words for the refusal, in Portuguese, follow the address, as typed with its port.
    EXPECT_EQ(Window().statusPanel(0)->text(),
              QString::fromUtf8("Falha ao conectar em 127.0.0.1:%1: Conexão recusada").arg(port));
    ExpectRow(Window(), NoLink);
    EXPECT_TRUE(Boxes().empty()); // the failure is said in the status bar, not in a box
    // Beside the page, whole: what failed and what to do.
    EXPECT_EQ(Window().controls().endingNotice->text(),
              QString::fromUtf8(
                  "Falha ao conectar em 127.0.0.1:%1: Conexão recusada. Verifique o cabo ou a rede e tente de novo.")
                  .arg(port));
    SaveScreenshot(Window(), QStringLiteral("refused-connection"));
}

TEST_F(WindowTest, AMissingSerialDeviceIsReportedInTheErrorBox)
{
    Window().controls().serialPortBox->setEditText(QStringLiteral("/dev/ktr06-no-such-device"));
    Window().controls().openSerialButton->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_TRUE(
        Boxes()[0].text.startsWith(QString::fromUtf8("Unable to open com port (Error: 2)\nDispositivo: "
                                                     "/dev/ktr06-no-such-device\nArquivo ou diretório inexistente\n")))
        << Boxes()[0].text.toStdString();
    ExpectRow(Window(), NoLink);
}

TEST_F(WindowTest, ClosingTheWindowClosesTheOpenLink)
{
    StartSim();
    OpenLink(Link::Serial);
    EXPECT_TRUE(Window().close());
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
    EXPECT_EQ(Window().controls().serialIndicator->brushColor(), Black); // the after-close handler ran
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, AnErrorWhileHandlingSerialInputIsShownAndDeliveryStops)
{
    RawPty pty;
    ASSERT_FALSE(pty.SlavePath.empty());
    OpenSerialPort(pty.SlavePath);

    // The read under the window's handler fails as it does when a USB adapter is pulled.
    // Set and counted on the session thread, where the port reads.
    std::atomic<int> calls = 0;
    WindowAccess(Window()).withLinks([&](SerialPort& serial, TcpClient&) {
        serial.onRxChar = [&](SerialPort*, int) {
            ++calls;
            throw SerialPortError(3, 5);
        };
    });
    ASSERT_TRUE(pty.Write("(N)"));
    ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }, 3000));
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("ReadFile function failed (Error: 5)"));

    ASSERT_TRUE(pty.Write("(N)"));
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Boxes().size(), 1u);

    Window().controls().openSerialButton->click();
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
}
