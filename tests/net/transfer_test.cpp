// Sending, receiving and the peer's close over a connected TCP client.
#include "tests/net/tcp_client_fixture.h"
#include "tests/support/blocked_thread.h"

#include "core/event_loop.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

using namespace std::string_literals;
using Entries = std::vector<std::string>;

namespace {

bool waitPending(TcpConnection* socket, int count)
{
    // Pumps for up to 3000 ms until at least count bytes are waiting, and returns false on
    // timeout.
    return pumpUntil([&] { return socket->pendingBytes() >= count; }, 3000);
}

double processCpuMs()
{
    // Measures CPU time across all the process's threads, so a spinning event thread counts too.
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The program's loop run for a while, as a wait inside a handler runs it.
void runEventLoopFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // processUntil can return before `end`, after a notification, so it is called again until the
    // wall clock reaches `end`.
    while (std::chrono::steady_clock::now() < end)
        eventLoop().processUntil(end);
}

} // namespace

TEST_F(TcpClientTest, ReceiveTextTakesExactlyWhatIsWaiting)
{
    LoopbackPeer peer;
    connectTo(peer);
    TcpConnection* socket = m_client->connection();
    EXPECT_EQ(socket->receiveText(), "");

    // The s suffix keeps the embedded NUL, so the reply is 5 bytes and matches the count awaited.
    // A plain literal would stop at the NUL.
    const std::string reply = "(\0%\xFF)"s;
    peer.send(reply);
    ASSERT_TRUE(waitPending(socket, 5));
    EXPECT_EQ(socket->pendingBytes(), 5);
    EXPECT_EQ(socket->receiveText(), reply);
    EXPECT_EQ(socket->pendingBytes(), 0);
    EXPECT_EQ(socket->receiveText(), "");

    peer.send("(N)");
    peer.send("(S)");
    // Two 3-byte sends are awaited as 6 bytes, and one receiveText returns both together, so no
    // boundary between sends is kept.
    ASSERT_TRUE(waitPending(socket, 6));
    EXPECT_EQ(socket->receiveText(), "(N)(S)");
}

TEST_F(TcpClientTest, SendTextDeliversTheBytesAsTheyAre)
{
    LoopbackPeer peer;
    connectTo(peer);
    // The 7 bytes include a NUL, a high byte and CR LF, so any translation or cut at a NUL would
    // change what arrives.
    const std::string record = ":10\0\xFE\r\n"s;
    EXPECT_EQ(m_client->connection()->sendText(record), static_cast<int>(record.size()));
    const char byte = '\x01';
    EXPECT_EQ(m_client->connection()->sendBytes(&byte, 1), 1);
    EXPECT_EQ(peer.receive(record.size() + 1), record + "\x01");
}

TEST_F(TcpClientTest, ReadIsNotRepeatedUntilTheNextReceive)
{
    LoopbackPeer peer;
    connectTo(peer);
    TcpConnection* socket = m_client->connection();
    peer.send("abcd");
    ASSERT_TRUE(pumpUntil([&] { return logged("Read+"); }));
    peer.send("ef");
    // New bytes arriving while a Read is still unanswered by a receive do not cause another Read.
    pumpFor(100);
    EXPECT_EQ(count("Read+"), 1);

    char two[2];
    EXPECT_EQ(socket->receiveBytes(two, 2), 2);
    EXPECT_EQ(count("Read+"), 1);                                // never from inside the receive itself
    // The receive took 2 of the 6 bytes; the 4 left bring the second Read on the next pump.
    ASSERT_TRUE(pumpUntil([&] { return count("Read+") == 2; })); // bytes still waiting

    EXPECT_EQ(socket->receiveText(), "cdef");
    pumpFor(100);
    // receiveText took all 4 remaining bytes, so the queue is empty and stays quiet.
    EXPECT_EQ(count("Read+"), 2); // nothing left: no further Read
    peer.send("g");
    ASSERT_TRUE(pumpUntil([&] { return count("Read+") == 3; }));
}

TEST_F(TcpClientTest, GracefulCloseByThePeerDisconnectsAndDropsUnreadBytes)
{
    LoopbackPeer peer;
    connectTo(peer);
    TcpConnection* socket = m_client->connection();
    // The handle is saved before the disconnect so the test can check the descriptor itself was
    // closed.
    const SocketHandle handle = socket->handle();
    peer.send("(N)");
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return logged("Disconnect"); }));

    EXPECT_EQ(m_log, (Entries {"Read+", "Disconnect"}));
    EXPECT_FALSE(m_client->isActive());
    EXPECT_FALSE(descriptorIsOpen(handle));
    EXPECT_EQ(socket->pendingBytes(), 0);
    EXPECT_EQ(socket->receiveText(), "");
    // After the disconnect, send and receive return 0 instead of -1, and nothing reaches the
    // reporter.
    EXPECT_EQ(socket->sendText("(%P75)"), 0);
    char byte;
    EXPECT_EQ(socket->receiveBytes(&byte, 1), 0);
    EXPECT_FALSE(socket->waitForData(1000));
    EXPECT_TRUE(m_reported.empty());
    // Whoever finds the connection gone can tell the peer ended it in order,
    // until the next attempt.
    EXPECT_TRUE(socket->closedByPeer());
    LoopbackPeer next;
    connectTo(next);
    // Opening a new connection clears closedByPeer, and the client's own close does not set it.
    EXPECT_FALSE(socket->closedByPeer());
    m_client->close();
    EXPECT_FALSE(socket->closedByPeer()) << "a close of the client's own is no end by the peer";
}

TEST_F(TcpClientTest, NotificationsComeOneAtATimeInOrder)
{
    LoopbackPeer peer;
    // The bytes and the close arrive while the connect handler runs a nested
    // loop; they must wait until it has returned, behind the Write of the connect.
    m_client->onConnect = [&](TcpClient*, TcpConnection*) {
        // This handler replaces the recording one, so the log holds "Connect begins" and "Connect
        // ends" rather than "Connect+".
        m_log.push_back("Connect begins");
        ASSERT_TRUE(peer.accept());
        peer.send("(%FB)");
        peer.close();
        // The bytes and the close arrive during this nested run, yet the expected log has neither
        // Read nor Disconnect before "Connect ends".
        pumpFor(150);
        m_log.push_back("Connect ends");
    };
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());
    m_client->open();
    ASSERT_TRUE(pumpUntil([&] { return logged("Disconnect"); }));
    EXPECT_EQ(m_log,
              (Entries {"Lookup", "Connecting", "Connect begins", "Connect ends", "Write+", "Read+", "Disconnect"}));
}

TEST_F(TcpClientTest, SendThatWouldBlockReturnsMinusOneSilentlyAndWriteFollowsRoom)
{
    LoopbackPeer peer(4096); // takes little, and this side never reads until later
    connectTo(peer);
    TcpConnection* socket = m_client->connection();
    // Sends 64 KiB chunks, at most 4096 of them (256 MiB), and stops at the first -1, which means
    // the buffers are full.
    const std::string chunk(65536, 'x');
    int result = 0;
    for (int i = 0; i < 4096 && result != -1; ++i)
        result = socket->sendText(chunk);
    ASSERT_EQ(result, -1);
    EXPECT_EQ(socket->sendText("y"), -1);
    pumpFor(50);
    // A send that would block calls neither onError nor Write while the buffers stay full.
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(m_client->isActive());
    EXPECT_TRUE(m_reported.empty());

    // Once the peer reads, there is room again and Write tells so, once.
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The drain runs inside the condition, so the peer reads between pump slices and room
            // opens up.
            peer.drain();
            return logged("Write+");
        },
        5000));
    EXPECT_EQ(m_log, (Entries {"Write+"}));
}

TEST_F(TcpClientTest, ResetByPeerReportsThenTheNextSendCloses)
{
    // Runs the same reset once with onError clearing the code and once leaving it.
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "code cleared" : "code left");
        LoopbackPeer peer;
        // connectTo runs with codes cleared in both rounds; only the reset that follows sees the
        // round's setting.
        m_clearErrors = true;
        connectTo(peer);
        // Drops anything the first round reported, so the second round checks only its own
        // reports.
        m_reported.clear();
        m_clearErrors = cleared;

        peer.reset();
        ASSERT_TRUE(pumpUntil([&] { return !m_log.empty(); }));
        // The short extra pump shows that the reset brings exactly one entry.
        pumpFor(50);
        EXPECT_EQ(m_log, (Entries {"Error Disconnect " + std::to_string(ECONNRESET)}));
        EXPECT_TRUE(m_client->isActive()); // until a send or receive fails
        EXPECT_TRUE(m_client->connection()->isConnected());
        if (!cleared) {
            EXPECT_EQ(m_reported, (Entries {"Asynchronous socket error 104"}));
        }

        m_log.clear();
        int result = 0;
        // With the code cleared, the send returns -1; with it left, the send throws. Both rounds
        // log the Send error with EPIPE, then Disconnect.
        try {
            result = m_client->connection()->sendText("(%P75)");
            EXPECT_TRUE(cleared) << "the send error was not raised";
        } catch (const SocketError& error) {
            EXPECT_FALSE(cleared);
            EXPECT_STREQ(error.what(), "Windows socket error: Broken pipe (32), on API 'send'");
        }
        if (cleared) {
            EXPECT_EQ(result, -1);
        }
        EXPECT_EQ(m_log, (Entries {"Error Send " + std::to_string(EPIPE), "Disconnect"}));
        EXPECT_FALSE(m_client->connection()->closedByPeer()) << "a reset is no orderly end";
        EXPECT_FALSE(m_client->isActive());
        EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
    }
}

TEST_F(TcpClientTest, WaitForDataWakesOnDataOrCloseAndOtherwiseTimesOut)
{
    using Clock = std::chrono::steady_clock;
    const auto elapsedMs = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };
    LoopbackPeer peer;
    EXPECT_FALSE(m_client->connection()->waitForData(1000)); // not connected: at once
    connectTo(peer);
    TcpConnection* socket = m_client->connection();

    auto start = Clock::now();
    EXPECT_FALSE(socket->waitForData(200));
    // The 190 ms bound leaves 10 ms for clock granularity against the 200 ms wait.
    EXPECT_GE(elapsedMs(start), 190);

    // The reply comes once the wait sleeps; a wait it did not wake would run
    // to its end, far beyond half of it, which no busy machine adds.
    constexpr int waitMs = 10000;
    const pid_t waiter = ::gettid();
    bool slept = false;
    std::thread board([&] {
        // The send follows the helper's return whatever it answered; slept keeps the answer for
        // the check after the join.
        slept = waitUntilBlockedIn(waiter, {SYS_poll, SYS_ppoll}, 5000);
        peer.send("(N)");
    });
    start = Clock::now();
    EXPECT_TRUE(socket->waitForData(waitMs));
    board.join();
    EXPECT_TRUE(slept) << "the wait never slept";
    EXPECT_LT(elapsedMs(start), waitMs / 2);
    EXPECT_EQ(socket->receiveText(), "(N)");

    peer.close();
    start = Clock::now();
    // An end of stream ends the wait early too, but with false, since no data is waiting.
    EXPECT_FALSE(socket->waitForData(waitMs));
    EXPECT_LT(elapsedMs(start), waitMs / 2);
}

TEST_F(TcpClientTest, UnreadReplyCostsNoProcessorTime)
{
    LoopbackPeer peer;
    connectTo(peer);
    peer.send("(%FB 5.6 5.5)");
    // The Read has been delivered, but the reply is deliberately left unread.
    ASSERT_TRUE(pumpUntil([&] { return logged("Read+"); }));

    double before = processCpuMs();
    runEventLoopFor(1000);
    // Allows 150 ms of CPU time per 1000 ms of wall time, which a loop re-signalling Read for the
    // unread bytes would exceed.
    EXPECT_LT(processCpuMs() - before, 150.0) << "idle loop";

    // The same inside a nested loop run from a notification handler.
    peer.send("(N)");
    double nested = -1;
    bool entered = false;
    m_client->onRead = [&](TcpClient*, TcpConnection*) {
        // Only the first Read runs the nested loop; any Read delivered from inside it returns at
        // once.
        if (entered)
            return;
        entered = true;
        const double start = processCpuMs();
        runEventLoopFor(1000);
        nested = processCpuMs() - start;
    };
    char one;
    m_client->connection()->receiveBytes(&one, 1); // re-arms Read: bytes are still waiting
    ASSERT_TRUE(pumpUntil([&] { return nested >= 0; }, 5000));
    EXPECT_LT(nested, 150.0) << "nested loop";
    // The first reply's 13 bytes plus 3 for "(N)", minus the one byte read, leave 15, so the
    // nested loop consumed nothing.
    EXPECT_EQ(m_client->connection()->pendingBytes(), 15);
}
