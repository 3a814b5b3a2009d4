// Only one link at a time: the serial port and the network never end up open
// together, whatever order the technician clicks in.
#include "tests/app/end_to_end/board_window_fixture.h"

#include "data/project_version.h"
#include "net/tcp_connection.h"
#include "tests/net/loopback_peer.h"

#include <cstdlib>

namespace {

bool AttemptUnderWay(MainWindow& window)
{
    return ReadLinks(window, [](SerialPort&, TcpClient& tcp) {
        return !tcp.isActive() && tcp.connection()->handle() != InvalidSocket;
    });
}

} // namespace

TEST_F(WindowTest, OpeningTheSerialPortDuringAConnectionAttemptGivesTheAttemptUp)
{
    const struct {
        const char* what;
        int deadlineMs;
        bool boardAnswersLater; // the listener takes requests again: a retried request would connect
        int waitMs;
    } cases[] = {
        {"the board answers after the port opened", 5000, true, 2500},
        {"the deadline passes after the port opened", 400, false, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Timings.connectDeadline = std::chrono::milliseconds(c.deadlineMs);
        ReopenWindow();
        UnansweringListener listener;
        RawPty pty;
        ASSERT_FALSE(pty.SlavePath.empty());

        Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
        Window().controls().connectButton->click();
        ASSERT_TRUE(AttemptUnderWay(Window()));
        EXPECT_TRUE(Window().controls().openSerialButton->isEnabled());
        OpenSerialPort(pty.SlavePath);
        ExpectRow(Window(), SerialOpen);
        EXPECT_FALSE(AttemptUnderWay(Window()));
        // The status no longer says "connecting": it tells the port now open.
        EXPECT_EQ(Window().statusPanel(0)->text(),
                  QStringLiteral("Porta serial %1 aberta").arg(QString::fromStdString(pty.SlavePath)));

        if (c.boardAnswersLater)
            listener.acceptAll();
        WaitUntil([] { return false; }, c.waitMs);
        // Still the serial row: no connection arrived, no failure gave the
        // connect button back.
        EXPECT_TRUE(WindowAccess(Window()).serialPort().isOpen());
        EXPECT_FALSE(WindowAccess(Window()).tcpClient().isActive());
        ExpectRow(Window(), SerialOpen);
        EXPECT_FALSE(Window().statusPanel(0)->text().startsWith(QStringLiteral("Falha")));
        EXPECT_TRUE(Boxes().empty());

        CloseLink(Link::Serial);
        ExpectRow(Window(), NoLink);
    }
}

TEST_F(WindowTest, TheOtherLinksActionDoesNothingWhileALinkIsOpen)
{
    StartSim();
    RawPty pty;
    ASSERT_FALSE(pty.SlavePath.empty());

    OpenLink(Link::Network);
    Window().controls().serialPortBox->setEditText(QString::fromStdString(pty.SlavePath));
    Window().toggleSerialPort();
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
    ExpectRow(Window(), NetworkConnected);
    CloseLink(Link::Network);

    OpenSerialPort(pty.SlavePath);
    Window().toggleNetwork();
    EXPECT_FALSE(WindowAccess(Window()).tcpClient().isActive());
    EXPECT_FALSE(AttemptUnderWay(Window()));
    ExpectRow(Window(), SerialOpen);
}
