#pragma once
// What the client tests share: a client aimed at 127.0.0.1 whose handlers write
// every call into a log, the errors that reach the application-wide reporter,
// and a bounded way to let the event loop run.
#include "net/tcp_client.h"
#include "tests/net/loopback_peer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Runs the event loop until done() holds or timeoutMs has passed.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for a while, whatever happens.
void pumpFor(int ms);

// "Connect", "Lookup", ... for the log.
std::string errorKindName(SocketErrorKind kind);

class TcpClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Log entries: "Lookup", "Connecting", "Connect", "Disconnect", "Read",
    // "Write" each with "+" when the client was active during the call, and
    // "Error <kind> <code>" for onError.
    bool logged(const std::string& entry) const;
    int count(const std::string& entry) const;
    // Connects to `peer` and accepts on its side; the log is cleared afterwards.
    void connectTo(LoopbackPeer& peer, const std::string& address = "127.0.0.1");

    std::unique_ptr<TcpClient> m_client;
    std::vector<std::string> m_log;
    std::vector<std::string> m_reported;
    bool m_clearErrors = true; // what onError does with the code
};
