// Handing whole records to a connected client: sends that wait for room, the
// bytes still unacknowledged, and small sends that leave at once.
#include "tests/net/tcp_client_fixture.h"
#include "tests/support/blocked_thread.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using Entries = std::vector<std::string>;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Bytes that differ from their neighbours, so a lost or repeated stretch shows.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

TEST_F(TcpClientTest, SendAllWaitsForRoomUntilEverythingIsSent)
{
    LoopbackPeer peer(4096); // takes little at a time: the sender must wait for room
    connectTo(peer);
    const std::string image = patterned(4 << 20);
    std::string received;
    std::thread board([&] { received = peer.receive(image.size(), 20000); });

    const int taken = m_client->connection()->sendAll(image.data(), static_cast<int>(image.size()), 20000);
    board.join();
    EXPECT_EQ(taken, static_cast<int>(image.size()));
    EXPECT_TRUE(received == image) << "received " << received.size() << " of " << image.size() << " bytes";
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(m_client->isActive());
}

TEST_F(TcpClientTest, SendAllGivesUpAtItsDeadlineAndSaysHowMuchWentOut)
{
    LoopbackPeer peer(4096); // and it never reads while the client sends
    connectTo(peer);
    const std::string image = patterned(32 << 20);

    // Left to itself the send would wait for ever; twice its deadline is far
    // more than a busy machine adds to the one wait.
    constexpr int deadlineMs = 1000;
    const auto start = Clock::now();
    const int taken = m_client->connection()->sendAll(image.data(), static_cast<int>(image.size()), deadlineMs);
    const long long took = msSince(start);
    EXPECT_GE(took, deadlineMs - 10);
    EXPECT_LT(took, 2 * deadlineMs);
    ASSERT_GT(taken, 0);
    ASSERT_LT(taken, static_cast<int>(image.size()));
    EXPECT_TRUE(m_client->isActive());

    // Exactly the bytes reported arrive, in order, nothing more.
    const std::string received = peer.receive(static_cast<std::size_t>(taken), 10000);
    EXPECT_TRUE(received == image.substr(0, static_cast<std::size_t>(taken)))
        << "received " << received.size() << " of " << taken << " bytes";
    EXPECT_EQ(peer.receive(1, 200), "");

    // Once there is room again, Write says so.
    ASSERT_TRUE(pumpUntil([&] { return logged("Write+"); }));
}

// With a peer that never reads, what the kernel takes before a send must wait
// is its buffers' worth: the system's own send buffer takes hundreds of
// kilobytes on loopback, a small one asked for before connecting only a few.
TEST_F(TcpClientTest, ASmallSendBufferMakesSendsWaitSoon)
{
    const std::string image = patterned(4 << 20);
    const auto takenBeforeWaiting = [&](int sendBuffer) {
        m_client->connection()->setSendBufferSize(sendBuffer);
        LoopbackPeer peer(4096);
        connectTo(peer);
        const int taken = m_client->connection()->sendAll(image.data(), static_cast<int>(image.size()), 200);
        m_client->close();
        return taken;
    };
    const int systemSized = takenBeforeWaiting(0);
    const int small = takenBeforeWaiting(4096);
    EXPECT_GT(small, 0);
    EXPECT_LT(small, 64 << 10);
    EXPECT_GT(systemSized, 4 * small) << systemSized << " bytes against " << small;
}

TEST_F(TcpClientTest, SendAllStopsWhenThePeerResets)
{
    LoopbackPeer peer(4096);
    connectTo(peer);
    const std::string image = patterned(32 << 20);
    const pid_t sender = ::gettid();
    bool waiting = false;
    std::thread board([&] {
        // The reset comes while the send waits for room.
        waiting = waitUntilBlockedIn(sender, {SYS_poll, SYS_ppoll}, 5000);
        peer.reset();
    });
    // A send that missed the reset would wait out its deadline.
    constexpr int deadlineMs = 30000;
    const auto start = Clock::now();
    const int taken = m_client->connection()->sendAll(image.data(), static_cast<int>(image.size()), deadlineMs);
    board.join();
    EXPECT_TRUE(waiting) << "the send never waited";
    EXPECT_LT(msSince(start), deadlineMs / 2);
    EXPECT_LT(taken, static_cast<int>(image.size()));
    ASSERT_EQ(m_log.size(), 2U);
    EXPECT_TRUE(m_log[0] == "Error Send " + std::to_string(ECONNRESET)
                || m_log[0] == "Error Send " + std::to_string(EPIPE))
        << m_log[0];
    EXPECT_EQ(m_log[1], "Disconnect");
    EXPECT_FALSE(m_client->isActive());
    EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
}

TEST_F(TcpClientTest, SendAllAndOutputQueueWithoutAConnection)
{
    const char byte = 'x';
    EXPECT_EQ(m_client->connection()->sendAll(&byte, 1, 100), 0);
    EXPECT_EQ(m_client->connection()->outputQueueCount(), 0);
}

TEST_F(TcpClientTest, OutputQueueCountsWhatThePeerHasNotAcknowledged)
{
    LoopbackPeer peer(4096);
    connectTo(peer);
    TcpConnection* connection = m_client->connection();
    EXPECT_EQ(connection->outputQueueCount(), 0);

    const std::string image = patterned(1 << 20);
    const int taken = connection->sendAll(image.data(), static_cast<int>(image.size()), 200);
    ASSERT_GT(taken, 0);
    const int queued = connection->outputQueueCount();
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, taken);

    // As the peer reads, its acknowledgements empty the queue.
    std::size_t drained = 0;
    ASSERT_TRUE(pumpUntil([&] {
        drained += peer.drain();
        return connection->outputQueueCount() == 0;
    }));
    EXPECT_EQ(drained + peer.drain(), static_cast<std::size_t>(taken));

    m_client->close();
    EXPECT_EQ(connection->outputQueueCount(), 0);
}

// A board that delays its acknowledgements must not slow small sends down: the
// second of two short sends leaves without waiting for the first one's ACK.
TEST_F(TcpClientTest, SmallSendsLeaveAtOnceWhateverThePeersAckPolicy)
{
    LoopbackPeer peer;
    connectTo(peer);
    TcpConnection* connection = m_client->connection();
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(connection->handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);

    peer.delayAcknowledgements();
    constexpr int Rounds = 10;
    std::thread board([&] {
        for (int i = 0; i < Rounds; ++i) {
            if (peer.receive(2, 5000).size() != 2)
                return;
            peer.send("N");
        }
    });
    // What the kernel still holds unsent right after the second send: held
    // back for the first one's acknowledgement, which the peer delays by 40 ms
    // or more, it would still be there; sent at once, nothing is. The kernel
    // tells this whether or not the machine is busy.
    int answered = 0;
    std::vector<int> heldBack;
    for (int i = 0; i < Rounds; ++i) {
        connection->sendText(":");
        connection->sendText("X");
        int unsent = -1;
        EXPECT_EQ(::ioctl(connection->handle(), SIOCOUTQNSD, &unsent), 0) << std::strerror(errno);
        if (unsent != 0)
            heldBack.push_back(i);
        if (!connection->waitForData(5000))
            break;
        answered += static_cast<int>(connection->receiveText().size());
    }
    board.join();
    EXPECT_EQ(answered, Rounds);
    EXPECT_EQ(heldBack, std::vector<int> {}) << "rounds whose second send was held back";
}
