#pragma once
// The loader alone, linked to the board simulator over a pseudo-terminal or
// over TCP on 127.0.0.1, with an observer that records what the session says.
#include "loader/board_session.h"
#include "loader/serial_link.h"
#include "loader/tcp_link.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"
#include "tests/simsupport/link_kind.h"
#include "tests/simsupport/updater_priority.h"
#include "tests/simsupport/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Everything a session reported, in order.
struct SessionRecorder : loader::SessionObserver {
    std::vector<std::string> commands, replies, ignored;
    std::vector<int> records;
    // The line each quiet check stood before (the record after the last one
    // sent), and for each trip back how many checks came before it.
    std::vector<int> checkedBefore;
    std::vector<std::size_t> checksBeforeTrip;
    std::vector<std::pair<int, loader::RepeatCause>> repeats;
    std::vector<std::pair<int, loader::PairingAnomaly>> resynchronisations;
    std::vector<loader::WriteStep> steps;
    int lastProgress = -1;
    int maxAttempts = 0;
    int errors = 0;
    // Runs once, when the write reaches this record (as something happening mid-write).
    int actAtRecord = -1;
    std::function<void()> action;

    void commandSent(std::string_view command) override { commands.emplace_back(command); }
    // When each reply was read, taken or passed over (the steady clock's
    // microseconds, as the simulator reports when it wrote its output).
    std::vector<long long> readAtUs;
    void replyReceived(std::string_view reply) override
    {
        replies.emplace_back(reply);
        noteRead();
    }
    void replyIgnored(std::string_view reply) override
    {
        ignored.emplace_back(reply);
        noteRead();
    }
    void noteRead()
    {
        readAtUs.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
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
    void repliesResynchronised(int fromLine, loader::PairingAnomaly cause) override
    {
        resynchronisations.emplace_back(fromLine, cause);
        checksBeforeTrip.push_back(checkedBefore.size());
    }
    void writeStepChanged(loader::WriteStep step) override
    {
        steps.push_back(step);
        if (step == loader::WriteStep::Checking)
            checkedBefore.push_back(records.empty() ? 0 : records.back() + 1);
    }

    // Trips back for a reply that looked too early. A busy computer may time
    // the board's first answers slow, and a prompt one after them then looks
    // too early: the write goes back once, by design, and sends again what
    // it had taken on trust. A test of a clean write holds it to sending
    // each line once only where no such trip happened.
    long timingTrips() const
    {
        return std::count_if(resynchronisations.begin(), resynchronisations.end(),
                             [](const auto& trip) { return trip.second == loader::PairingAnomaly::ReplyTooEarly; });
    }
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
    // Closes the link opened last, so that another can be opened.
    void closeLink();
    // A session with the fixture's image and timings.
    loader::BoardSession session() { return loader::BoardSession(*m_link, *image, &recorder, timings); }

    // Probe, erase and write a bank, as an update does.
    loader::WriteResult updateBank(loader::Bank bank);

    // The image lines a bank must hold after a complete write of `written`
    // (every record line).
    static std::vector<std::string> imageRecords(const loader::FirmwareImage& written
                                                 = loader::FirmwareImage::carried());
    void expectComplete(const SimBank& bank) const;

    // The carried image's first address record, its first three bursts and the
    // end record: the same layout, for tests that need no more of it.
    static const loader::FirmwareImage& threeBurstImage();
    // The carried image's first three bursts, then its second segment's
    // address record and the burst after it, and the end record: an address
    // record mid-image without the 253 bursts before it.
    static const loader::FirmwareImage& twoSegmentImage();

    // What the sessions write, and how long they give the board: 40 % of the
    // board's real figures (a reply wait of 1 s is still hundreds of times
    // what the simulator needs), shorter where a test waits out a limit; the
    // board-timings tests set the real figures.
    static constexpr int UsualTimingsPercent = 40;
    const loader::FirmwareImage* image = &loader::FirmwareImage::carried();
    loader::SessionTimings timings = loader::SessionTimings {}.scaled(UsualTimingsPercent);

    SessionRecorder recorder;
    // Before the port and the client: their threads are started under it.
    UpdaterPriorityScope updaterPriority;
    SerialPort serialPort;
    TcpClient tcpClient;
    loader::SerialLink serialLink {serialPort};

private:
    std::unique_ptr<SimProcess> m_sim;
    std::optional<loader::TcpLink> m_tcpLink;
    loader::BoardLink* m_link = nullptr;
};

// Milliseconds since start(), on the steady clock.
class Stopwatch {
public:
    void start() { m_start = std::chrono::steady_clock::now(); }
    long long elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class BoardTest : public ::testing::TestWithParam<Link>, public BoardFixture {};
