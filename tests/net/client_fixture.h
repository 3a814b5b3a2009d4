#pragma once
// What the client tests share: a client aimed at 127.0.0.1 whose handlers write
// every call into a log, the errors that reach the application-wide reporter,
// and a bounded way to let the event loop run.
#include "net/client_socket.h"
#include "tests/net/loopback_peer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Runs the event loop until done() holds or timeoutMs has passed.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for a while, whatever happens.
void PumpFor(int ms);

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Log entries: "Lookup", "Connecting", "Connect", "Disconnect", "Read",
    // "Write" each with "+" when Active was true during the call, and
    // "Error <event> <code>" for OnError.
    bool Logged(const std::string& entry) const;
    int Count(const std::string& entry) const;
    // Connects to `peer` and accepts on its side; the log is cleared afterwards.
    void Connect(LoopbackPeer& peer, const std::string& address = "127.0.0.1");

    std::unique_ptr<TClientSocket> Client;
    std::vector<std::string> Log;
    std::vector<std::string> Reported;
    bool ClearErrors = true;  // what OnError does with the code
};
