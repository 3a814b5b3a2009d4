// Starting, ending and failing connections of the TCP client on 127.0.0.1.
#include "tests/net/tcp_client_fixture.h"

#include <cerrno>

using Entries = std::vector<std::string>;

// open returns having logged Lookup and Connecting, with a socket in place but not yet connected;
// the connect event and its Connect+ and Write+ entries come only from the event loop, while close
// logs Disconnect before returning and frees the socket.
TEST_F(TcpClientTest, ConnectArrivesLaterAndCloseDisconnectsBeforeReturning)
{
    LoopbackPeer peer;
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());

    const auto opened = std::chrono::steady_clock::now();
    m_client->open();
    EXPECT_FALSE(m_client->isActive());
    EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting"}));
    EXPECT_NE(m_client->connection()->handle(), InvalidSocket);
    EXPECT_FALSE(m_client->connection()->isConnected());

    ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
    // The connection's making is timed: within the wait for it, never nothing.
    const auto connectTook = m_client->connection()->connectTook();
    EXPECT_GT(connectTook, std::chrono::steady_clock::duration::zero());
    EXPECT_LE(connectTook, std::chrono::steady_clock::now() - opened);
    ASSERT_TRUE(peer.accept());
    pumpFor(20);
    EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting", "Connect+", "Write+"}));
    EXPECT_TRUE(m_client->connection()->isConnected());
    // The remote port is held in network byte order, so the peer's port is converted the same way
    // before comparing.
    EXPECT_EQ(m_client->connection()->remoteAddress().port,
              hostToNetworkOrder(static_cast<std::uint16_t>(peer.port())));

    // Opening again while connected does nothing; connecting the connection object directly refuses.
    m_client->open();
    // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees a
    // SocketError.
    EXPECT_THROW(
        {
            try {
                m_client->connection()->connectTo("127.0.0.1", static_cast<std::uint16_t>(peer.port()));
            } catch (const SocketError& error) {
                EXPECT_STREQ(error.what(), "Socket already open");
                throw;
            }
        },
        SocketError);

    m_log.clear();
    const SocketHandle handle = m_client->connection()->handle();
    m_client->close();
    EXPECT_EQ(m_log, (Entries {"Disconnect"}));
    EXPECT_FALSE(m_client->isActive());
    EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
    // close also resets the remote address and the measured connect time to zero.
    EXPECT_EQ(m_client->connection()->remoteAddress().port, 0);
    EXPECT_EQ(m_client->connection()->connectTook(), std::chrono::steady_clock::duration::zero());
    EXPECT_FALSE(descriptorIsOpen(handle));
    // The peer reading end of stream shows the socket was really closed, not merely forgotten.
    EXPECT_TRUE(peer.seesEndOfStream());

    m_client->close(); // nothing left to close
    // The second close adds no Disconnect entry.
    EXPECT_EQ(m_log, (Entries {"Disconnect"}));
    EXPECT_TRUE(m_reported.empty());
}

TEST_F(TcpClientTest, DisconnectHandlerSeesTheSocketStillOpen)
{
    LoopbackPeer peer;
    connectTo(peer);
    bool openInHandler = false;
    // Only whether the socket is still open when Disconnect fires matters here, so this handler
    // replaces the logging one.
    m_client->onDisconnect = [&](TcpClient*, TcpConnection* connection) {
        openInHandler = connection->isConnected() && descriptorIsOpen(connection->handle());
    };
    m_client->close();
    EXPECT_TRUE(openInHandler);
}

// Run once with the code cleared and once without, a refused connect logs only its error, never
// Connect or Disconnect, and its descriptor is closed.
TEST_F(TcpClientTest, RefusedConnectionReportsOnlyTheErrorAndClosesTheAttempt)
{
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "code cleared" : "code left");
        m_log.clear();
        m_reported.clear();
        m_clearErrors = cleared;
        m_client->setAddress("127.0.0.1");
        m_client->setPort(LoopbackPeer::closedPort());
        m_client->open();
        const SocketHandle attempt = m_client->connection()->handle();
        ASSERT_TRUE(pumpUntil([&] { return m_log.size() > 2; }));
        pumpFor(50);

        EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting", "Error Connect " + std::to_string(ECONNREFUSED)}));
        EXPECT_FALSE(m_client->isActive());
        EXPECT_FALSE(m_client->connection()->isConnected());
        EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
        EXPECT_FALSE(descriptorIsOpen(attempt));
        const Entries expected = cleared ? Entries {} : Entries {"Asynchronous socket error 111"};
        EXPECT_EQ(m_reported, expected);
    }

    // The client is ready for the next attempt.
    LoopbackPeer peer;
    m_clearErrors = true;
    connectTo(peer);
    EXPECT_TRUE(m_client->isActive());
}

// An empty address fails inside open itself: Lookup, Error Lookup with code 1110 and Disconnect
// are all logged before it returns, and an uncleared code is thrown from open as 'No address
// specified'.
TEST_F(TcpClientTest, EmptyAddressLooksUpFailsAndDisconnectsBeforeReturning)
{
    struct Case {
        bool cleared;
        bool raises;
    };
    for (const Case c : {Case {true, false}, Case {false, true}}) {
        SCOPED_TRACE(c.cleared ? "code cleared" : "code left");
        m_log.clear();
        m_clearErrors = c.cleared;
        m_client->setAddress("");
        m_client->setPort(1771);
        bool raised = false;
        try {
            m_client->open();
        } catch (const SocketError& error) {
            raised = true;
            EXPECT_STREQ(error.what(), "No address specified");
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(m_log, (Entries {"Lookup", "Error Lookup 1110", "Disconnect"}));
        EXPECT_FALSE(m_client->isActive());
        EXPECT_EQ(m_client->connection()->handle(), InvalidSocket);
        pumpFor(20);
        // The whole failure happens synchronously; the event loop adds nothing.
        EXPECT_EQ(m_log.size(), 3U); // nothing follows from the event loop
    }
    // Neither case reaches the reporter: an uncleared error is thrown from open instead.
    EXPECT_TRUE(m_reported.empty());
}

// While the client is not yet active the port may still change, and a second open starts a new
// attempt that replaces the first, whose refusal is never logged.
TEST_F(TcpClientTest, NewAttemptAbandonsTheOutstandingOne)
{
    LoopbackPeer peer;
    m_client->setAddress("127.0.0.1");
    m_client->setPort(LoopbackPeer::closedPort());
    m_client->open();               // would be refused
    m_client->setPort(peer.port()); // allowed: not active yet
    m_client->open();               // still not active: a second attempt
    ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
    ASSERT_TRUE(peer.accept());
    pumpFor(50);
    EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting", "Lookup", "Connecting", "Connect+", "Write+"}));

    // A notification naming a socket that is no longer current changes nothing.
    const SocketHandle stale = m_client->connection()->handle() + 100;
    m_client->connection()->handleNetworkEvent(stale, SocketEvent::Connect, ECONNREFUSED);
    m_client->connection()->handleNetworkEvent(stale, SocketEvent::Close, 0);
    EXPECT_TRUE(m_client->isActive());
    EXPECT_EQ(m_log.size(), 6U);
}

// close during the connect logs no Disconnect and does not stop the attempt; the client still
// becomes active afterwards.
TEST_F(TcpClientTest, CloseWhileConnectingLetsTheAttemptGoOn)
{
    LoopbackPeer peer;
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());
    m_client->open();
    m_client->close();
    EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting"}));
    ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
}

TEST_F(TcpClientTest, SettingsChangeOnlyWhileInactive)
{
    LoopbackPeer peer;
    // inet_addr reads hexadecimal parts, so the loopback address can carry letters.
    connectTo(peer, "0x7f.0.0.1");

    // While active, setting a value equal to the current one is accepted: '0X7F.0.0.1' counts as
    // the same address and the stored '0x7f.0.0.1' is kept.
    m_client->setAddress("0X7F.0.0.1");
    EXPECT_EQ(m_client->address(), "0x7f.0.0.1");
    m_client->setPort(peer.port());

    // Each real change must throw this exact message and leave the setting as it was.
    const auto expectRefused = [](const std::function<void()>& change) {
        try {
            change();
            ADD_FAILURE() << "no error";
        } catch (const SocketError& error) {
            EXPECT_STREQ(error.what(), "Can't change value while socket is active");
        }
    };
    expectRefused([&] { m_client->setAddress("127.0.0.2"); });
    expectRefused([&] { m_client->setPort(peer.port() + 1); });
    EXPECT_EQ(m_client->address(), "0x7f.0.0.1");
    EXPECT_EQ(m_client->port(), peer.port());

    // After close both settings can change again.
    m_client->close();
    m_client->setAddress("127.0.0.2");
    m_client->setPort(1771);
    EXPECT_EQ(m_client->address(), "127.0.0.2");
    EXPECT_EQ(m_client->port(), 1771);
}

// Between beginLoading and endLoading, open only records the request: isActive reports true and
// nothing is logged; endLoading then starts the real attempt, which reports inactive until it
// connects.
TEST_F(TcpClientTest, OpenRecordedWhileLoadingStartsOnceLoaded)
{
    LoopbackPeer peer;
    m_client->beginLoading();
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());
    m_client->open();
    EXPECT_TRUE(m_client->isActive());
    EXPECT_TRUE(m_log.empty());

    m_client->endLoading();
    EXPECT_FALSE(m_client->isActive());
    EXPECT_EQ(m_log, (Entries {"Lookup", "Connecting"}));
    ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
}

// An exception thrown from onConnect goes to the reporter, the connection stays up and later
// events are still delivered.
TEST_F(TcpClientTest, ErrorInAHandlerGoesToTheReporterAndDeliveryGoesOn)
{
    LoopbackPeer peer;
    m_client->onConnect = [](TcpClient*, TcpConnection*) { throw SocketError("handler failed"); };
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());
    m_client->open();
    ASSERT_TRUE(pumpUntil([&] { return !m_reported.empty(); }));
    EXPECT_EQ(m_reported, (Entries {"handler failed"}));
    EXPECT_TRUE(m_client->isActive());

    ASSERT_TRUE(peer.accept());
    // Three bytes from the peer must produce a Read+ entry.
    peer.send("(N)");
    ASSERT_TRUE(pumpUntil([&] { return logged("Read+"); }));
}

// Destroying a connected client logs nothing, closes its descriptor, and the peer sees end of
// stream.
TEST_F(TcpClientTest, DestroyingTheClientClosesQuietly)
{
    LoopbackPeer peer;
    connectTo(peer);
    const SocketHandle handle = m_client->connection()->handle();
    m_client.reset();
    EXPECT_TRUE(m_log.empty());
    EXPECT_FALSE(descriptorIsOpen(handle));
    EXPECT_TRUE(peer.seesEndOfStream());

    // An attempt still outstanding is closed as well.
    m_client = std::make_unique<TcpClient>();
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());
    m_client->open();
    const SocketHandle attempt = m_client->connection()->handle();
    // A client destroyed while still connecting closes that attempt's descriptor too.
    m_client.reset();
    EXPECT_FALSE(descriptorIsOpen(attempt));
}

// The window's error box runs a nested loop in which the window, and with it the
// client, may be destroyed; the notification in progress must then end quietly.
TEST_F(TcpClientTest, ClientDestroyedWhileItsErrorIsReported)
{
    m_clearErrors = false;
    // The reporter destroys the client from inside its own error notification, as the window's
    // error box can.
    setUnhandledErrorHandler([this](const std::exception& error) {
        m_reported.push_back(error.what());
        m_client.reset();
    });

    m_client->setAddress("127.0.0.1");
    m_client->setPort(LoopbackPeer::closedPort());
    m_client->open();
    // The uncleared refusal reaches the reporter, which resets m_client.
    ASSERT_TRUE(pumpUntil([&] { return !m_client; }));
    // Pumping on after the client is gone shows the interrupted notification did nothing further.
    pumpFor(20);

    LoopbackPeer peer;
    m_client = std::make_unique<TcpClient>();
    // This handler leaves the code in place, so the next error still goes on to the reporter.
    m_client->onError = [](TcpClient*, TcpConnection*, SocketErrorKind, int&) {};
    m_client->setAddress("127.0.0.1");
    m_client->setPort(peer.port());
    m_client->open();
    ASSERT_TRUE(pumpUntil([&] { return m_client->isActive(); }));
    ASSERT_TRUE(peer.accept());
    // The peer resets the established connection, producing a second error while the client is
    // connected.
    peer.reset();
    ASSERT_TRUE(pumpUntil([&] { return !m_client; }));
    pumpFor(20);
    // Each error is reported once, the refusal first and the reset second.
    EXPECT_EQ(m_reported, (Entries {"Asynchronous socket error 111", "Asynchronous socket error 104"}));
}
