/*
 * Helpers shared by the client tests: PumpUntil runs the Qt event loop until a condition holds or
 * time runs out, and PumpFor runs it for a fixed time. ClientTest builds a fresh client for each
 * test, whose handlers append named entries to Log while errors sent to the application-wide
 * reporter land in Reported. Connect uses these helpers to bring the client up against a
 * LoopbackPeer, then clears the log so a test sees only what follows.
 */
#include "tests/net/client_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QTimer tick;  // wakes the wait below even when nothing else happens
    // Ticking every 5 ms bounds how late the timeout check below can run.
    tick.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // WaitForMoreEvents blocks until some event arrives; the timer above makes sure one does.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition ends the wait after ms; the extra second of timeout only matters if the loop
    // stalls.
    PumpUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

void ClientTest::SetUp()
{
    Client = std::make_unique<TClientSocket>();
    const auto record = [this](const char* name) {
        // Each handler checks that it is called for this client and for its own socket before it
        // logs.
        return [this, name](QObject* Sender, TCustomWinSocket* Socket) {
            EXPECT_EQ(Sender, Client.get());
            EXPECT_EQ(Socket, Client->Socket());
            Log.push_back(std::string(name) + (Client->Active() ? "+" : ""));
        };
    };
    Client->OnLookup = record("Lookup");
    Client->OnConnecting = record("Connecting");
    Client->OnConnect = record("Connect");
    Client->OnDisconnect = record("Disconnect");
    Client->OnRead = record("Read");
    Client->OnWrite = record("Write");
    Client->OnError = [this](QObject*, TCustomWinSocket*, TErrorEvent ErrorEvent, int& ErrorCode) {
        Log.push_back("Error " + std::to_string(ErrorEvent) + " " + std::to_string(ErrorCode));
        // Setting the code to 0 marks the error as handled; the tests expect an uncleared code to
        // reach the reporter.
        if (ClearErrors)
            ErrorCode = 0;
    };
    SetUnhandledErrorHandler([this](const std::exception& error) { Reported.push_back(error.what()); });
}

void ClientTest::TearDown()
{
    Client.reset();
    SetUnhandledErrorHandler(nullptr);
}

bool ClientTest::Logged(const std::string& entry) const
{
    return Count(entry) > 0;
}

int ClientTest::Count(const std::string& entry) const
{
    return static_cast<int>(std::count(Log.begin(), Log.end(), entry));
}

void ClientTest::Connect(LoopbackPeer& peer, const std::string& address)
{
    Client->SetAddress(address);
    Client->SetPort(peer.Port());
    Client->Activate();
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on unless
    // it checks for a fatal failure.
    ASSERT_TRUE(PumpUntil([this] { return Client->Active(); })) << "no connection";
    ASSERT_TRUE(peer.Accept());
    PumpFor(20);  // the Write that follows every connect
    Log.clear();
}
