// The shared fixture of the TCP client tests.
#include "tests/net/tcp_client_fixture.h"

#include "core/event_loop.h"

#include <algorithm>
#include <chrono>

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // done() is checked before the deadline, so a condition that already holds returns true even
    // with a timeout of 0. False comes only when the deadline passes with done() still false.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        // Wakes for the next notification, or after 5 ms at the latest so that
        // done() sees what other threads change.
        eventLoop().processUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
    }
    return true;
}

void pumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The extra 1000 ms keeps pumpUntil's own deadline from ending the run before `end`.
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

std::string errorKindName(SocketErrorKind kind)
{
    switch (kind) {
    case SocketErrorKind::General: return "General";
    case SocketErrorKind::Send: return "Send";
    case SocketErrorKind::Receive: return "Receive";
    case SocketErrorKind::Connect: return "Connect";
    case SocketErrorKind::Disconnect: return "Disconnect";
    case SocketErrorKind::Accept: return "Accept";
    case SocketErrorKind::Lookup: return "Lookup";
    }
    // This is reached only for a value outside the listed kinds.
    return "?";
}

void TcpClientTest::SetUp()
{
    m_client = std::make_unique<TcpClient>();
    // Makes one handler per notification name. Each handler checks that the call comes from this
    // client and its current connection. The "+" is decided at the moment of the call.
    const auto record = [this](const char* name) {
        return [this, name](TcpClient* sender, TcpConnection* connection) {
            EXPECT_EQ(sender, m_client.get());
            EXPECT_EQ(connection, m_client->connection());
            m_log.push_back(std::string(name) + (m_client->isActive() ? "+" : ""));
        };
    };
    m_client->onLookup = record("Lookup");
    m_client->onConnecting = record("Connecting");
    m_client->onConnect = record("Connect");
    m_client->onDisconnect = record("Disconnect");
    m_client->onRead = record("Read");
    m_client->onWrite = record("Write");
    // Clearing the code is what makes the client go on without raising: the reset test expects a
    // report and a thrown send only when m_clearErrors is false.
    m_client->onError = [this](TcpClient*, TcpConnection*, SocketErrorKind kind, int& code) {
        m_log.push_back("Error " + errorKindName(kind) + " " + std::to_string(code));
        if (m_clearErrors)
            code = 0;
    };
    setUnhandledErrorHandler([this](const std::exception& error) { m_reported.push_back(error.what()); });
}

void TcpClientTest::TearDown()
{
    // The client is destroyed while the handler is still set, so anything reported during its
    // destruction still lands in m_reported.
    m_client.reset();
    setUnhandledErrorHandler(nullptr);
}

bool TcpClientTest::logged(const std::string& entry) const
{
    return count(entry) > 0;
}

int TcpClientTest::count(const std::string& entry) const
{
    return static_cast<int>(std::count(m_log.begin(), m_log.end(), entry));
}

void TcpClientTest::connectTo(LoopbackPeer& peer, const std::string& address)
{
    m_client->setAddress(address);
    m_client->setPort(peer.port());
    m_client->open();
    // A failed ASSERT here returns from connectTo only, not from the calling test.
    ASSERT_TRUE(pumpUntil([this] { return m_client->isActive(); })) << "no connection";
    ASSERT_TRUE(peer.accept());
    // Waits 20 ms so that Write is logged now and then cleared, and each test sees only the
    // entries it caused.
    pumpFor(20); // the Write that follows every connect
    m_log.clear();
}
