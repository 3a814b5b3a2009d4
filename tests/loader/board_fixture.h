#pragma once
// The loader alone, linked to the board simulator over a pseudo-terminal or
// over TCP on 127.0.0.1, with an observer that records what the session says.
#include "loader/board_session.h"
#include "loader/serial_link.h"
#include "loader/tcp_link.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"
#include "tests/simsupport/sim_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class Link { Serial, Network };

inline void PrintTo(Link link, std::ostream* os)
{
    *os << (link == Link::Serial ? "serial" : "network");
}

inline std::string linkName(const ::testing::TestParamInfo<Link>& info)
{
    return info.param == Link::Serial ? "Serial" : "Network";
}

// Everything a session reported, in order.
struct SessionRecorder : loader::SessionObserver {
    std::vector<std::string> commands, replies, ignored;
    std::vector<int> records;
    std::vector<std::pair<int, loader::RepeatCause>> repeats;
    int lastProgress = -1;
    int maxAttempts = 0;
    int errors = 0;
    // Runs once, when the write reaches this record (as something happening mid-write).
    int actAtRecord = -1;
    std::function<void()> action;

    void commandSent(std::string_view command) override { commands.emplace_back(command); }
    void replyReceived(std::string_view reply) override { replies.emplace_back(reply); }
    void replyIgnored(std::string_view reply) override { ignored.emplace_back(reply); }
    void recordSent(int index) override
    {
        records.push_back(index);
        if (index == actAtRecord && action) {
            auto act = std::move(action);
            action = nullptr;
            act();
        }
    }
    void progressChanged(int percent) override { lastProgress = percent; }
    void attemptsChanged(int attempts) override { maxAttempts = std::max(maxAttempts, attempts); }
    void errorsChanged(int count) override { errors = count; }
    void recordsRepeated(int firstLine, loader::RepeatCause cause) override { repeats.emplace_back(firstLine, cause); }
};

class BoardFixture {
public:
    BoardFixture();
    ~BoardFixture();

    // Starts the simulator (erases are quick unless told otherwise).
    SimProcess& startSim(std::vector<std::string> options = {});
    SimProcess& sim() { return *m_sim; }

    // Opens the link to the simulator; waits for the connection.
    loader::BoardLink& openLink(Link link);
    loader::BoardLink& link() { return *m_link; }
    loader::BoardSession session() { return loader::BoardSession(*m_link, loader::FirmwareImage::carried(), &recorder); }

    // Probe, erase and write a bank, as an update does.
    loader::WriteResult updateBank(loader::Bank bank);

    // The image lines a bank must hold after a complete write (every record line).
    static std::vector<std::string> imageRecords();
    static void expectComplete(const SimBank& bank);

    SessionRecorder recorder;
    SerialPort serialPort;
    TcpClient tcpClient;
    loader::SerialLink serialLink {serialPort};
    loader::TcpLink tcpLink {tcpClient};

private:
    std::unique_ptr<SimProcess> m_sim;
    loader::BoardLink* m_link = nullptr;
};

class BoardTest : public ::testing::TestWithParam<Link>, public BoardFixture {};
