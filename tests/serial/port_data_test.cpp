// Writing and reading through the port, on the main thread.
#include "serial/serial_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PortDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configureAsWindow(m_port);
        m_port.setEvents({}); // the data path alone, read by hand
        m_port.setPortName(m_peer.slavePath());
        m_port.open();
    }

    // Waits until the device has count bytes waiting.
    bool waitForInput(int count)
    {
        return processEventsUntil([&] { return m_port.inputQueueCount() >= count; }, 1000);
    }

    PtyPeer m_peer;
    SerialPort m_port;
};

TEST_F(PortDataTest, WritesReachThePeerAndReportTheirCount)
{
    const unsigned char one = 0x3A;
    EXPECT_EQ(m_port.writeBytes(&one, 1), 1);
    EXPECT_EQ(m_peer.receive(1, 1000), ":");

    EXPECT_EQ(m_port.writeText("(%P75)"), 6);
    EXPECT_EQ(m_peer.receive(6, 1000), "(%P75)");

    const std::string binary("\x00\xFF\x0D\x0A\x11\x13", 6); // NUL, CR/LF and Xon/Xoff pass as data
    EXPECT_EQ(m_port.writeText(binary), 6);
    EXPECT_EQ(m_peer.receive(6, 1000), binary);

    EXPECT_EQ(m_port.writeText(""), 0);
    EXPECT_EQ(m_peer.receive(1, 50), "");
}

TEST_F(PortDataTest, ReadsNeverWait)
{
    char buffer[8] {};
    // Nothing has come: the read answers 0 without ever sleeping in the
    // kernel (one that waited for data would sleep until some came).
    const long sleeps = threadSleeps();
    EXPECT_EQ(m_port.readBytes(buffer, 1), 0);
    EXPECT_EQ(threadSleeps(), sleeps) << "the read waited";

    m_peer.send("abc");
    ASSERT_TRUE(waitForInput(3));
    EXPECT_EQ(m_port.readBytes(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(m_port.inputQueueCount(), 2);
    EXPECT_EQ(m_port.readBytes(buffer, 8), 2); // what is waiting, fewer than asked
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(m_port.readBytes(buffer, 8), 0);
    EXPECT_EQ(m_port.readBytes(buffer, 0), 0);
}

TEST_F(PortDataTest, AWriteTheDeviceCannotTakeEndsAtItsDeadlineWithTheCountTaken)
{
    // The peer never reads: the terminal's queues fill, and the write ends at
    // its deadline (here a flat second) with the count the device took. Left
    // to itself the write would wait for ever; twice the deadline is far more
    // than a busy machine adds to the one wait.
    constexpr int deadlineMs = 1000;
    m_port.timeouts().setWriteTotalMultiplier(0);
    m_port.timeouts().setWriteTotalConstant(deadlineMs);
    const std::string block(256 * 1024, 'x');
    const auto start = Clock::now();
    const int taken = m_port.writeText(block);
    const auto elapsed = millisecondsSince(start);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<int>(block.size()));
    EXPECT_GE(elapsed, deadlineMs - 10);
    EXPECT_LT(elapsed, 2 * deadlineMs);
}

TEST_F(PortDataTest, AClosedPortRaisesPortNotOpen)
{
    m_port.close();
    char buffer[4] {};
    const std::function<void()> operations[] = {
        [&] { m_port.writeBytes("x", 1); },
        [&] { m_port.writeText("x"); },
        [&] { m_port.readBytes(buffer, 1); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            FAIL() << "used a closed port";
        } catch (const SerialPortError& error) {
            EXPECT_EQ(error.message(), "Port Not Open");
            EXPECT_EQ(error.errorCode(), 24);
            EXPECT_EQ(error.systemErrorCode(), -1);
        }
    }
    EXPECT_EQ(m_peer.receive(1, 50), ""); // nothing was sent
    EXPECT_EQ(m_port.writeText(""), 0);   // an empty text is no write, even closed

    // The queue operations ask the device itself, which is gone.
    const struct {
        const char* what;
        std::function<void()> operation;
        const char* message;
    } queueCases[] = {
        {"input count", [&] { m_port.inputQueueCount(); }, "ClearCommError function failed (Error: 9)"},
        {"output count", [&] { m_port.outputQueueCount(); }, "ClearCommError function failed (Error: 9)"},
        {"discard input", [&] { m_port.discardInput(); }, "PurgeComm function failed (Error: 9)"},
    };
    for (const auto& c : queueCases) {
        try {
            c.operation();
            FAIL() << "closed port: " << c.what;
        } catch (const SerialPortError& error) {
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
}

TEST_F(PortDataTest, DiscardInputDropsWhatWaitsButNeitherLaterInputNorOutput)
{
    m_peer.send("abc");
    ASSERT_TRUE(waitForInput(3));
    EXPECT_EQ(m_port.writeText("xyz"), 3); // not yet read by the peer

    m_port.discardInput();
    EXPECT_EQ(m_port.inputQueueCount(), 0);
    char buffer[8] {};
    EXPECT_EQ(m_port.readBytes(buffer, 8), 0);
    EXPECT_EQ(m_peer.receive(3, 1000), "xyz"); // what was written still goes out

    m_peer.send("d");
    ASSERT_TRUE(waitForInput(1));
    EXPECT_EQ(m_port.readBytes(buffer, 8), 1);
    EXPECT_EQ(buffer[0], 'd');
}

TEST_F(PortDataTest, APseudoTerminalHasNoOutputQueueOfItsOwn)
{
    // Input waiting must not be taken for output, and asking must not discard anything.
    m_peer.send("abc");
    ASSERT_TRUE(waitForInput(3));
    const std::string block(100, 'x');
    EXPECT_EQ(m_port.writeText(block), 100);
    EXPECT_EQ(m_port.outputQueueCount(), 0);
    EXPECT_EQ(m_port.inputQueueCount(), 3);
    EXPECT_EQ(m_peer.receive(100, 1000), block);
}

TEST_F(PortDataTest, AfterAHangUpWritesAndReadsFailAndTheCloseStillSucceeds)
{
    m_peer.hangUp();
    char buffer[4] {};
    const struct {
        std::function<void()> operation;
        const char* message;
    } cases[] = {
        {[&] { m_port.writeBytes("x", 1); }, "WriteFile function failed (Error: 5)"},
        {[&] { m_port.readBytes(buffer, 1); }, "ReadFile function failed (Error: 5)"},
        {[&] { m_port.inputQueueCount(); }, "ClearCommError function failed (Error: 5)"},
        {[&] { m_port.outputQueueCount(); }, "ClearCommError function failed (Error: 5)"},
        {[&] { m_port.modemSignals(); }, "GetCommModemStatus function failed (Error: 5)"},
    };
    for (const auto& c : cases) {
        try {
            c.operation();
            FAIL() << "used a hung-up device: " << c.message;
        } catch (const SerialPortError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    EXPECT_NO_THROW(m_port.discardInput()); // nothing left to discard
    EXPECT_TRUE(m_port.isOpen());
    m_port.close(); // nothing left to purge: the close goes through
    EXPECT_FALSE(m_port.isOpen());
}

} // namespace
