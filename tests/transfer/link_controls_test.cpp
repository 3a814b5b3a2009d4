// The link groups: which buttons may be used and what the indicators show as
// the links open and close.
#include "data/project_version.h"
#include "tests/transfer/window_fixture.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QColor Black(0, 0, 0);

// A port on 127.0.0.1 where nobody listens.
int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

TEST_F(WindowTest, SerialLinkOpensAndClosesWithTheWindowFollowing)
{
    StartSim();
    ExpectRow(Form(), NoLink);
    OpenLink(Link::Serial);
    ExpectRow(Form(), SerialOpen);

    // Closing turns both bank buttons off, whatever they were.
    Form().controls().probeButton->click();
    EXPECT_TRUE(Form().controls().bank1UpdateButton->isEnabled());
    CloseLink(Link::Serial);
    EXPECT_FALSE(Form().serialPort().isOpen());
    ExpectRow(Form(), NoLink);
}

TEST_F(WindowTest, NetworkLinkShowsConnectingThenConnectedThenDisconnected)
{
    StartSim();
    Form().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort()));
    Form().controls().connectButton->click();
    // The attempt is under way: the button is off until the board answers.
    EXPECT_FALSE(Form().controls().connectButton->isEnabled());
    EXPECT_EQ(Form().statusPanel(0)->text(), QStringLiteral("Conectando em 127.0.0.1:%1").arg(Sim().tcpPort()));
    ASSERT_TRUE(WaitUntil([&] { return Form().tcpClient().isActive(); }, 5000));
    ExpectRow(Form(), NetworkConnected);
    EXPECT_EQ(Form().statusPanel(0)->text(), QStringLiteral("Conectado a 127.0.0.1:%1").arg(Sim().tcpPort()));

    CloseLink(Link::Network);
    EXPECT_FALSE(Form().tcpClient().isActive());
    ExpectRow(Form(), NoLink);
    EXPECT_EQ(Form().statusPanel(0)->text(),
              QStringLiteral("Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0"));
}

TEST_F(WindowTest, BoardClosingTheConnectionShowsTheDisconnectedRow)
{
    StartSim();
    OpenLink(Link::Network);
    StopSim();
    ASSERT_TRUE(WaitUntil([&] { return !Form().tcpClient().isActive(); }, 5000));
    ExpectRow(Form(), NoLink);
}

TEST_F(WindowTest, RefusedConnectionGivesTheConnectButtonBack)
{
    const int port = ClosedLoopbackPort();
    Form().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(port));
    Form().controls().connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return Form().controls().connectButton->isEnabled(); }, 5000));
    // The system's words for the refusal follow the address, as typed with its port.
    EXPECT_EQ(Form().statusPanel(0)->text(), QStringLiteral("Falha ao conectar em 127.0.0.1:%1: ").arg(port) +
                                                 QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    ExpectRow(Form(), NoLink);
    EXPECT_TRUE(Boxes().empty()); // the failure is said in the status bar, not in a box
}

TEST_F(WindowTest, AMissingSerialDeviceIsReportedInTheErrorBox)
{
    Form().controls().serialPortBox->setEditText(QStringLiteral("/dev/ktr06-no-such-device"));
    Form().controls().openSerialButton->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_TRUE(Boxes()[0].text.startsWith(
        QStringLiteral("Unable to open com port (Error: 2)\nDispositivo: /dev/ktr06-no-such-device\nNo such file or directory\n")))
        << Boxes()[0].text.toStdString();
    ExpectRow(Form(), NoLink);
}

TEST_F(WindowTest, ClosingTheWindowClosesTheOpenLink)
{
    StartSim();
    OpenLink(Link::Serial);
    EXPECT_TRUE(Form().close());
    EXPECT_FALSE(Form().serialPort().isOpen());
    EXPECT_EQ(Form().controls().serialIndicator->brushColor(), Black); // the after-close handler ran
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, AnErrorWhileHandlingSerialInputIsShownAndDeliveryStops)
{
    RawPty pty;
    ASSERT_FALSE(pty.SlavePath.empty());
    OpenSerialPort(pty.SlavePath);

    // The read under the window's handler fails as it does when a USB adapter is pulled.
    int calls = 0;
    Form().serialPort().onRxChar = [&](QObject*, int) {
        ++calls;
        throw SerialPortError(3, 5);
    };
    ASSERT_TRUE(pty.Write("(N)"));
    ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }, 3000));
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("ReadFile function failed (Error: 5)"));

    ASSERT_TRUE(pty.Write("(N)"));
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Boxes().size(), 1u);

    Form().controls().openSerialButton->click();
    EXPECT_FALSE(Form().serialPort().isOpen());
}
