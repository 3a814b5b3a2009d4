// Starting, ending and failing connections of the TCP client on 127.0.0.1.
#include "tests/net/client_fixture.h"

#include <cerrno>

using Entries = std::vector<std::string>;

TEST_F(ClientTest, ConnectArrivesLaterAndDeactivateDisconnectsBeforeReturning)
{
    LoopbackPeer peer;
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());

    Client->Activate();
    EXPECT_FALSE(Client->Active());
    EXPECT_EQ(Log, (Entries {"Lookup", "Connecting"}));
    EXPECT_NE(Client->Socket()->SocketHandle(), INVALID_SOCKET);
    EXPECT_FALSE(Client->Socket()->IsConnected());

    ASSERT_TRUE(PumpUntil([&] { return Client->Active(); }));
    ASSERT_TRUE(peer.Accept());
    PumpFor(20);
    EXPECT_EQ(Log, (Entries {"Lookup", "Connecting", "Connect+", "Write+"}));
    EXPECT_TRUE(Client->Socket()->IsConnected());
    EXPECT_EQ(Client->Socket()->RemoteAddress().Port, SocketHostToNetwork(static_cast<std::uint16_t>(peer.Port())));

    // Activating again while connected does nothing; opening below the component refuses.
    Client->Activate();
    EXPECT_THROW(
        {
            try {
                Client->Socket()->OpenConnection("127.0.0.1", static_cast<std::uint16_t>(peer.Port()));
            } catch (const ESocketError& error) {
                EXPECT_STREQ(error.what(), "Socket already open");
                throw;
            }
        },
        ESocketError);

    Log.clear();
    const TSocketHandle handle = Client->Socket()->SocketHandle();
    Client->Deactivate();
    EXPECT_EQ(Log, (Entries {"Disconnect"}));
    EXPECT_FALSE(Client->Active());
    EXPECT_EQ(Client->Socket()->SocketHandle(), INVALID_SOCKET);
    EXPECT_EQ(Client->Socket()->RemoteAddress().Port, 0);
    EXPECT_FALSE(DescriptorIsOpen(handle));
    EXPECT_TRUE(peer.SeesEndOfStream());

    Client->Deactivate();  // nothing left to close
    EXPECT_EQ(Log, (Entries {"Disconnect"}));
    EXPECT_TRUE(Reported.empty());
}

TEST_F(ClientTest, DisconnectHandlerSeesTheSocketStillOpen)
{
    LoopbackPeer peer;
    Connect(peer);
    bool openInHandler = false;
    Client->OnDisconnect = [&](QObject*, TCustomWinSocket* Socket) {
        openInHandler = Socket->IsConnected() && DescriptorIsOpen(Socket->SocketHandle());
    };
    Client->Deactivate();
    EXPECT_TRUE(openInHandler);
}

TEST_F(ClientTest, RefusedConnectionReportsOnlyTheErrorAndClosesTheAttempt)
{
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "code cleared" : "code left");
        Log.clear();
        Reported.clear();
        ClearErrors = cleared;
        Client->SetAddress("127.0.0.1");
        Client->SetPort(LoopbackPeer::ClosedPort());
        Client->Activate();
        const TSocketHandle attempt = Client->Socket()->SocketHandle();
        ASSERT_TRUE(PumpUntil([&] { return Log.size() > 2; }));
        PumpFor(50);

        EXPECT_EQ(Log, (Entries {"Lookup", "Connecting", "Error 3 " + std::to_string(ECONNREFUSED)}));
        EXPECT_FALSE(Client->Active());
        EXPECT_FALSE(Client->Socket()->IsConnected());
        EXPECT_EQ(Client->Socket()->SocketHandle(), INVALID_SOCKET);
        EXPECT_FALSE(DescriptorIsOpen(attempt));
        const Entries expected = cleared ? Entries {} : Entries {"Asynchronous socket error 111"};
        EXPECT_EQ(Reported, expected);
    }

    // The component is ready for the next attempt.
    LoopbackPeer peer;
    ClearErrors = true;
    Connect(peer);
    EXPECT_TRUE(Client->Active());
}

TEST_F(ClientTest, EmptyAddressLooksUpFailsAndDisconnectsBeforeReturning)
{
    struct Case {
        bool cleared;
        bool raises;
    };
    for (const Case c : {Case {true, false}, Case {false, true}}) {
        SCOPED_TRACE(c.cleared ? "code cleared" : "code left");
        Log.clear();
        ClearErrors = c.cleared;
        Client->SetAddress("");
        Client->SetPort(1771);
        bool raised = false;
        try {
            Client->Activate();
        } catch (const ESocketError& error) {
            raised = true;
            EXPECT_STREQ(error.what(), "No address specified");
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(Log, (Entries {"Lookup", "Error 6 1110", "Disconnect"}));
        EXPECT_FALSE(Client->Active());
        EXPECT_EQ(Client->Socket()->SocketHandle(), INVALID_SOCKET);
        PumpFor(20);
        EXPECT_EQ(Log.size(), 3U);  // nothing follows from the event loop
    }
    EXPECT_TRUE(Reported.empty());
}

TEST_F(ClientTest, NewAttemptAbandonsTheOutstandingOne)
{
    LoopbackPeer peer;
    Client->SetAddress("127.0.0.1");
    Client->SetPort(LoopbackPeer::ClosedPort());
    Client->Activate();  // would be refused
    Client->SetPort(peer.Port());  // allowed: not active yet
    Client->Activate();  // Active is still false: a second attempt
    ASSERT_TRUE(PumpUntil([&] { return Client->Active(); }));
    ASSERT_TRUE(peer.Accept());
    PumpFor(50);
    EXPECT_EQ(Log, (Entries {"Lookup", "Connecting", "Lookup", "Connecting", "Connect+", "Write+"}));

    // A notification naming a socket that is no longer current changes nothing.
    const TSocketHandle stale = Client->Socket()->SocketHandle() + 100;
    Client->Socket()->SocketNotifyMessage(stale, FD_CONNECT, ECONNREFUSED);
    Client->Socket()->SocketNotifyMessage(stale, FD_CLOSE, 0);
    EXPECT_TRUE(Client->Active());
    EXPECT_EQ(Log.size(), 6U);
}

TEST_F(ClientTest, DeactivateWhileConnectingLetsTheAttemptGoOn)
{
    LoopbackPeer peer;
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());
    Client->Activate();
    Client->Deactivate();
    EXPECT_EQ(Log, (Entries {"Lookup", "Connecting"}));
    ASSERT_TRUE(PumpUntil([&] { return Client->Active(); }));
}

TEST_F(ClientTest, SettingsChangeOnlyWhileInactive)
{
    LoopbackPeer peer;
    // inet_addr reads hexadecimal parts, so the loopback address can carry letters.
    Connect(peer, "0x7f.0.0.1");

    Client->SetAddress("0X7F.0.0.1");
    EXPECT_EQ(Client->Address(), "0x7f.0.0.1");
    Client->SetPort(peer.Port());

    const auto expectRefused = [](const std::function<void()>& change) {
        try {
            change();
            ADD_FAILURE() << "no error";
        } catch (const ESocketError& error) {
            EXPECT_STREQ(error.what(), "Can't change value while socket is active");
        }
    };
    expectRefused([&] { Client->SetAddress("127.0.0.2"); });
    expectRefused([&] { Client->SetPort(peer.Port() + 1); });
    EXPECT_EQ(Client->Address(), "0x7f.0.0.1");
    EXPECT_EQ(Client->Port(), peer.Port());

    Client->Deactivate();
    Client->SetAddress("127.0.0.2");
    Client->SetPort(1771);
    EXPECT_EQ(Client->Address(), "127.0.0.2");
    EXPECT_EQ(Client->Port(), 1771);
}

TEST_F(ClientTest, ActivationRecordedWhileLoadingStartsOnceLoaded)
{
    LoopbackPeer peer;
    Client->BeginLoading();
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());
    Client->Activate();
    EXPECT_TRUE(Client->Active());
    EXPECT_TRUE(Log.empty());

    Client->Loaded();
    EXPECT_FALSE(Client->Active());
    EXPECT_EQ(Log, (Entries {"Lookup", "Connecting"}));
    ASSERT_TRUE(PumpUntil([&] { return Client->Active(); }));
}

TEST_F(ClientTest, ErrorInAHandlerGoesToTheReporterAndDeliveryGoesOn)
{
    LoopbackPeer peer;
    Client->OnConnect = [](QObject*, TCustomWinSocket*) { throw ESocketError("handler failed"); };
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());
    Client->Activate();
    ASSERT_TRUE(PumpUntil([&] { return !Reported.empty(); }));
    EXPECT_EQ(Reported, (Entries {"handler failed"}));
    EXPECT_TRUE(Client->Active());

    ASSERT_TRUE(peer.Accept());
    peer.Send("(N)");
    ASSERT_TRUE(PumpUntil([&] { return Logged("Read+"); }));
}

TEST_F(ClientTest, DestroyingTheComponentClosesQuietly)
{
    LoopbackPeer peer;
    Connect(peer);
    const TSocketHandle handle = Client->Socket()->SocketHandle();
    Client.reset();
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(DescriptorIsOpen(handle));
    EXPECT_TRUE(peer.SeesEndOfStream());

    // An attempt still outstanding is closed as well.
    Client = std::make_unique<TClientSocket>();
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());
    Client->Activate();
    const TSocketHandle attempt = Client->Socket()->SocketHandle();
    Client.reset();
    EXPECT_FALSE(DescriptorIsOpen(attempt));
}

// The window's error box runs a nested loop in which the window, and with it the
// component, may be destroyed; the notification in progress must then end quietly.
TEST_F(ClientTest, ComponentDestroyedWhileItsErrorIsReported)
{
    ClearErrors = false;
    SetUnhandledErrorHandler([this](const std::exception& error) {
        Reported.push_back(error.what());
        Client.reset();
    });

    Client->SetAddress("127.0.0.1");
    Client->SetPort(LoopbackPeer::ClosedPort());
    Client->Activate();
    ASSERT_TRUE(PumpUntil([&] { return !Client; }));
    PumpFor(20);

    LoopbackPeer peer;
    Client = std::make_unique<TClientSocket>();
    Client->OnError = [](QObject*, TCustomWinSocket*, TErrorEvent, int&) {};
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());
    Client->Activate();
    ASSERT_TRUE(PumpUntil([&] { return Client->Active(); }));
    ASSERT_TRUE(peer.Accept());
    peer.Reset();
    ASSERT_TRUE(PumpUntil([&] { return !Client; }));
    PumpFor(20);
    EXPECT_EQ(Reported, (Entries {"Asynchronous socket error 111", "Asynchronous socket error 104"}));
}
