// How connection attempts end on 127.0.0.1: the deadline of an attempt nobody
// answers.
#include "tests/net/tcp_client_fixture.h"

#include <cerrno>
#include <chrono>

using Entries = std::vector<std::string>;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const std::string TimedOut = std::to_string(SocketErrorTimedOut);

} // namespace

TEST_F(TcpClientTest, AnAttemptNobodyAnswersFailsAtItsDeadlineLikeARefusal)
{
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "code cleared" : "code left");
        m_log.clear();
        m_reported.clear();
        m_clearErrors = cleared;
        UnansweringListener listener;
        m_client->setAddress("127.0.0.1");
        m_client->setPort(listener.port());
        m_client->setConnectTimeout(300);

        const auto start = Clock::now();
        m_client->open();
        const SocketHandle attempt = m_client->connection()->handle();
        ASSERT_TRUE(pumpUntil([&] { return m_log.size() > 2; }, 5000));
        const long long took = msSince(start);
        EXPECT_GE(took, 290);
        EXPECT_LT(took, 1500);

        EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting", "Error Connect " + TimedOut}));
        EXPECT_FALSE(m_client->isActive());
        EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
        EXPECT_FALSE(descriptorIsOpen(attempt));
        const Entries expected = cleared ? Entries {} : Entries {"Asynchronous socket error " + TimedOut};
        EXPECT_EQ(m_reported, expected);

        // The listener would answer a retry now; the abandoned attempt makes none.
        listener.acceptAll();
        pumpFor(1300);
        EXPECT_EQ(m_log.size(), 3U);
        EXPECT_FALSE(m_client->isActive());
    }

    // The client is ready for the next attempt.
    LoopbackPeer peer;
    m_clearErrors = true;
    connectTo(peer);
    EXPECT_TRUE(m_client->isActive());
}

// An attempt that ends before its deadline, either way, hears nothing from it.
TEST_F(TcpClientTest, AnAttemptAnsweredInTimeOutlivesItsDeadline)
{
    struct Case {
        const char* name;
        bool listening;
        Entries expected;
    };
    const Case cases[] = {
        {"accepted", true, {"Lookup", "Connecting", "Connect+", "Write+"}},
        {"refused", false, {"Lookup", "Connecting", "Error Connect " + std::to_string(ECONNREFUSED)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        LoopbackPeer peer;
        m_client->setAddress("127.0.0.1");
        m_client->setPort(c.listening ? peer.port() : LoopbackPeer::closedPort());
        m_client->setConnectTimeout(200);
        m_client->open();
        pumpFor(600);
        EXPECT_EQ(m_log, c.expected);
        EXPECT_EQ(m_client->isActive(), c.listening);
        m_client->close();
    }
    EXPECT_TRUE(m_reported.empty());
}
