// How connection attempts end on 127.0.0.1: the deadline of an attempt nobody
// answers, host names looked up without blocking, and the words for a failure.
#include "tests/net/unresolvable_name.h"
#include "tests/net/tcp_client_fixture.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <chrono>

using Entries = std::vector<std::string>;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds on the steady clock, which changes to the wall clock do not move.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Text form of the timeout code, as it appears in log entries and reported messages.
const std::string TimedOut = std::to_string(SocketErrorTimedOut);

} // namespace

// Run once with the code cleared and once without, a connect to a listener that never accepts must
// end at its 300 ms deadline with a connect error carrying the timeout code, the same shape of log
// that a refusal gives.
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
        // Kept so that the attempt's descriptor can be checked as closed afterwards.
        const SocketHandle attempt = m_client->connection()->handle();
        // The deadline the attempt was given, 300 ms from its connect call,
        // is the moment it ends.
        const auto deadline = m_client->connection()->connectDeadline();
        ASSERT_TRUE(deadline.has_value());
        // The deadline lies between 300 ms after start and 300 ms after open returned, so it was
        // set during open.
        EXPECT_GE(*deadline, start + std::chrono::milliseconds(300));
        EXPECT_LE(*deadline, Clock::now() + std::chrono::milliseconds(300));
        // Three entries mean Lookup, Connecting and the error have all arrived.
        ASSERT_TRUE(pumpUntil([&] { return m_log.size() > 2; }, 5000));
        // Without its deadline the attempt would go on for the minutes the
        // kernel keeps trying; a busy machine adds at most some hundreds of
        // milliseconds to the deadline's 300.
        const long long took = msSince(start);
        EXPECT_GE(took, 290);
        EXPECT_LT(took, 3000);
        EXPECT_GE(Clock::now(), *deadline);
        // Once the attempt has ended it carries no deadline any more.
        EXPECT_FALSE(m_client->connection()->connectDeadline().has_value());

        EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting", "Error Connect " + TimedOut}));
        EXPECT_FALSE(m_client->isActive());
        EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
        EXPECT_FALSE(descriptorIsOpen(attempt));
        // Only an uncleared code reaches the reporter, as 'Asynchronous socket error' followed by
        // the code.
        const Entries expected = cleared ? Entries {} : Entries {"Asynchronous socket error " + TimedOut};
        EXPECT_EQ(m_reported, expected);

        // The listener would answer a retry now; the abandoned attempt makes none.
        listener.acceptAll();
        // 1300 ms is more than four deadlines long, so any late retry or connect would show up as
        // a fourth entry.
        pumpFor(1300);
        EXPECT_EQ(m_log.size(), 3U);
        EXPECT_FALSE(m_client->isActive());
    }

    // The client is ready for the next attempt.
    LoopbackPeer peer;
    m_clearErrors = true;
    // Connecting to a fresh peer shows the timed-out attempts left nothing behind.
    connectTo(peer);
    EXPECT_TRUE(m_client->isActive());
}

// An attempt that ends before its deadline, either way, hears nothing from it.
TEST_F(TcpClientTest, AnAttemptAnsweredInTimeOutlivesItsDeadline)
{
    // Accepted or refused, an attempt that ends within its 200 ms must log nothing more when the
    // deadline passes; the 600 ms pump gives the deadline three times over to fire.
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
        // The refused case aims at a port taken from LoopbackPeer::closedPort; the expected log
        // holds ECONNREFUSED.
        m_client->setPort(c.listening ? peer.port() : LoopbackPeer::closedPort());
        m_client->setConnectTimeout(200);
        m_client->open();
        pumpFor(600);
        EXPECT_EQ(m_log, c.expected);
        EXPECT_EQ(m_client->isActive(), c.listening);
        EXPECT_FALSE(m_client->connection()->connectDeadline().has_value());
        // Closing returns the client to its starting state for the next case.
        m_client->close();
    }
    // Neither case may reach the reporter.
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(TcpClientTest, AHostNameIsLookedUpWithoutBlockingThenConnected)
{
    struct Case {
        const char* address;
        const char* host;
    };
    // The name may come through either setAddress or setHost; each case leaves the other one
    // empty.
    for (const Case c : {Case {"localhost", ""}, Case {"", "localhost"}}) {
        SCOPED_TRACE(std::string("address '") + c.address + "', host '" + c.host + "'");
        m_log.clear();
        LoopbackPeer peer;
        m_client->setAddress(c.address);
        m_client->setHost(c.host);
        m_client->setPort(peer.port());
        m_client->open();
        EXPECT_EQ(m_log, (Entries {"Lookup"})); // the answer comes from the event loop

        ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
        ASSERT_TRUE(peer.accept());
        pumpFor(20);
        EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting", "Connect+", "Write+"}));
        // localhost must resolve to the loopback address, compared in network byte order.
        EXPECT_EQ(m_client->connection()->remoteAddress().address, htonl(INADDR_LOOPBACK));
        // Six bytes sent and read back at the peer show that the connection made from the
        // looked-up name carries data.
        m_client->connection()->sendText("(%P75)");
        EXPECT_EQ(peer.receive(6), "(%P75)");
        m_client->close();
    }
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(TcpClientTest, ANameThatDoesNotResolveFailsTheAttempt)
{
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "code cleared" : "code left");
        m_log.clear();
        m_reported.clear();
        m_clearErrors = cleared;
        int code = 0;
        // This handler keeps the code before it may clear it, so the failure can be described
        // afterwards.
        m_client->onError = [&](TcpClient*, TcpConnection*, SocketErrorKind kind, int& errorCode) {
            m_log.push_back("Error " + errorKindName(kind));
            code = errorCode;
            if (m_clearErrors)
                errorCode = 0;
        };
        m_client->setAddress(unresolvableHostName());
        m_client->setPort(1771);
        m_client->open();
        // Only Lookup is logged before open returns; the name is still unresolved at that point.
        EXPECT_EQ(m_log, (Entries {"Lookup"}));
        const SocketHandle attempt = m_client->connection()->handle();
        // Up to 30 s, since a resolver may wait on the network before it gives up.
        ASSERT_TRUE(pumpUntil([&] { return m_log.size() > 1; }, 30000));
        // A short extra pump shows that nothing follows the lookup error.
        pumpFor(50);

        EXPECT_EQ(m_log, (Entries {"Lookup", "Error Lookup"}));
        EXPECT_NE(code, 0);
        // The code from a failed lookup must translate into real words, with no timeout flag and
        // without the generic unknown-error text.
        const ConnectFailure failure = describeConnectFailure(code);
        EXPECT_FALSE(failure.noAnswer);
        EXPECT_FALSE(failure.reason.empty());
        EXPECT_EQ(failure.reason.find("Unknown error"), std::string::npos) << failure.reason;
        EXPECT_FALSE(m_client->isActive());
        EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
        EXPECT_FALSE(descriptorIsOpen(attempt));
        const Entries expected = cleared ? Entries {} : Entries {"Asynchronous socket error " + std::to_string(code)};
        EXPECT_EQ(m_reported, expected);
    }
}

TEST_F(TcpClientTest, ALateLookupAnswerIsIgnored)
{
    // A new attempt abandons the lookup of the previous one.
    LoopbackPeer peer;
    m_client->setAddress(unresolvableHostName());
    m_client->setPort(peer.port());
    m_client->open();
    m_client->setAddress("127.0.0.1");
    m_client->open();
    ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
    ASSERT_TRUE(peer.accept());
    pumpFor(500);
    EXPECT_EQ(m_log, (Entries {"Lookup", "Lookup", "Connecting", "Connect+", "Write+"}));

    // So does destroying the client; the answer then finds nobody.
    m_client = std::make_unique<TcpClient>();
    m_client->setAddress("localhost");
    m_client->setPort(peer.port());
    m_client->open();
    // The client is destroyed with its lookup still outstanding; no report may follow when the
    // answer comes back.
    m_client.reset();
    pumpFor(500);
    EXPECT_TRUE(m_reported.empty());
}

// describeConnectFailure turns a code into the system's message text and sets noAnswer only for
// the timeout; lookup codes such as EAI_NONAME and the client's own codes pass through the same
// function.
TEST(ConnectFailure, TheSystemsWordsAndAFlagForNoAnswer)
{
    struct Case {
        int code;
        bool noAnswer;
        const char* reason;
    };
    const Case cases[] = {
        {ECONNREFUSED, false, "Connection refused"},      {EHOSTUNREACH, false, "No route to host"},
        {ENETUNREACH, false, "Network is unreachable"},   {SocketErrorTimedOut, true, "Connection timed out"},
        {EAI_NONAME, false, "Name or service not known"}, {SocketErrorNoAddress, false, "No address specified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const ConnectFailure failure = describeConnectFailure(c.code);
        EXPECT_EQ(failure.noAnswer, c.noAnswer);
        EXPECT_EQ(failure.reason, c.reason);
    }
}
