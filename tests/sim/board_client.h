#pragma once
// The scripted far end of the simulator's links in these tests: it opens the
// pseudo-terminal's slave (raw, 9600 8N1) or connects over TCP, sends commands
// and records, and reads what the board answers.
#include "tests/simsupport/sim_process.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class Transport { Pty, Tcp };
void PrintTo(Transport transport, std::ostream* out);

using TestClock = std::chrono::steady_clock;

class BoardClient {
public:
    BoardClient(const SimProcess& sim, Transport transport);
    ~BoardClient();
    BoardClient(const BoardClient&) = delete;
    BoardClient& operator=(const BoardClient&) = delete;

    void send(std::string_view bytes);
    // One write call per byte, as the updater sends records.
    void sendBytewise(std::string_view bytes);
    // TCP: caps the kernel's send buffer for this connection (no growing it
    // by itself), so a far end that stops reading stops this side soon.
    void setSendBuffer(int bytes);
    // Writes as much of `bytes` as the link takes within ms; returns how much
    // that was (less than all: the far end stopped taking them).
    std::size_t sendWithin(std::string_view bytes, int ms);
    // A HEX line goes out as ":" and the value of every pair, checksum included.
    void sendRecord(const std::string& line);
    static std::string recordBytes(const std::string& line);
    // Reads until a ")" or "]" has come, or timeoutMs has passed; returns every
    // byte read (empty: no reply).
    std::string readReply(int timeoutMs = 2000);
    // Everything that arrives within ms.
    std::string readFor(int ms);
    // Reads until what came ends with `ending`, or timeoutMs has passed;
    // returns every byte read.
    std::string readUntil(std::string_view ending, int timeoutMs = 2000);
    std::string ask(std::string_view command, int timeoutMs = 2000);

    // The pieces the last read arrived in, each as one read, with its time.
    struct Piece {
        std::string bytes;
        TestClock::time_point at;
    };
    const std::vector<Piece>& pieces() const { return m_lastPieces; }

    // Waits for the far end to hang up: returns the errno of the failed read
    // (ECONNRESET, EIO), 0 for an orderly end, -1 when the link stays up.
    int waitForHangUp(int timeoutMs);
    // TCP: waits until the far end has answered every byte sent, with an
    // acknowledgement or a reset; false when timeoutMs passes first.
    bool waitUntilAnswered(int timeoutMs);
    // TCP: the round trip the kernel has measured for this connection so far
    // (its smoothed estimate, from when segments left to their
    // acknowledgements); -1 when it cannot tell.
    std::chrono::microseconds measuredRoundTrip() const;

private:
    std::string read(int timeoutMs, bool untilFrameEnds, std::string_view ending = {});

    int m_fd = -1;
    std::vector<Piece> m_lastPieces;
};

// The carried image's lines as data/firmware.hex holds them (the last is empty).
const std::vector<std::string>& imageLines();

// A record line in upper-case HEX with a correct checksum.
std::string makeRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data);
// The same line with its checksum spoiled.
std::string withBadChecksum(const std::string& line);

// Sends lines[first .. first+15] and reads the reply to the sixteenth.
std::string sendBurst(BoardClient& client, const std::vector<std::string>& lines, std::size_t first,
                      int timeoutMs = 2000);

// Erases bank 1 or 2 and checks the erase reply; returns false when it did not come.
bool eraseBank(BoardClient& client, int bank);

// Plays the bank write of the carried image as the updater does: line 0, then
// address records and bursts, each sent again (at most 10 times) until "(N)",
// then the end-of-file record. Returns the replies in order ("" for none).
std::vector<std::string> writeImage(BoardClient& client, int replyTimeoutMs = 2000);
