// The window hosts the Qt-free core on Qt's event loop: the serial port's
// hand-overs and the sockets' notifications run from Qt's own loops (a modal
// box, an event loop asleep) once the window's hosting is installed.
#include "app/core_hosting.h"
#include "core/event_loop.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"
#include "tests/net/loopback_peer.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class CoreHostingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreHosting::hostOnQt();
        configureAsWindow(m_port);
        m_port.setPortName(m_peer.slavePath());
    }

    PtyPeer m_peer;
    SerialPort m_port;
};

TEST_F(CoreHostingTest, ArrivingBytesWakeQtsLoopAsleepWithNothingToDo)
{
    QEventLoop loop;
    int count = 0;
    m_port.onRxChar = [&](SerialPort*, int n) {
        count = n;
        loop.quit();
    };
    m_port.open();
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_peer.send("x");
    });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);  // bounded, should it never wake
    const auto start = Clock::now();
    loop.exec();
    const auto elapsed = Clock::now() - start;
    sender.join();
    EXPECT_EQ(count, 1);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST_F(CoreHostingTest, HandOverIsServedInsideAModalBox)
{
    QMessageBox box;
    box.setText("À espera");
    bool servedInBox = false;
    m_port.onRxChar = [&](SerialPort*, int count) {
        servedInBox = box.isVisible() && count == 3;
        char buffer[8];
        m_port.readBytes(buffer, 8);
        box.done(0);
    };
    m_port.open();
    QTimer::singleShot(50, [&] { m_peer.send("abc"); });
    QTimer::singleShot(3000, &box, [&] { box.done(1); });  // bounded
    box.exec();
    EXPECT_TRUE(servedInBox);
}

// The connection's outcome and its data come from Qt's loop, and a wait of the
// core (the loop's processUntil) runs Qt's own events meanwhile.
TEST_F(CoreHostingTest, SocketNotificationsAndQtEventsShareOneLoop)
{
    LoopbackPeer peer;
    TcpClient client;
    client.setConnectTimeout(3000);
    client.setAddress("127.0.0.1");
    client.setPort(peer.port());
    bool connected = false;
    std::string received;
    client.onConnect = [&](TcpClient*, TcpConnection*) { connected = true; };
    client.onRead = [&](TcpClient*, TcpConnection* connection) { received += connection->receiveText(); };
    bool qtTimerRan = false;
    QTimer::singleShot(20, [&] { qtTimerRan = true; });
    client.open();
    peer.accept();
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!connected && Clock::now() < deadline)
        eventLoop().processUntil(deadline);
    ASSERT_TRUE(connected);
    peer.send("(N)");
    while ((received != "(N)" || !qtTimerRan) && Clock::now() < deadline)
        eventLoop().processUntil(deadline);
    EXPECT_EQ(received, "(N)");
    EXPECT_TRUE(qtTimerRan);
}

} // namespace
