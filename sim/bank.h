#pragma once
// One program bank of the board while its loader writes it: it takes records in
// the order of a valid image (an extended-linear-address record, then bursts of
// 16 data records covering one 256-byte block, xx00 to xxF0), keeps what it took
// and counts what came.
#include "sim/intel_record.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

// What the board owes the sender after a record.
enum class Verdict {
    None,      // nothing: a record inside a burst, or the end-of-file record
    Ack,       // "(N)": an address record taken, or a burst of 16 good records taken
    AskAgain,  // "(S)": the burst (or address record) must come again
};

class Bank {
public:
    explicit Bank(std::string name) : m_name(std::move(name)) {}

    // Erased: empty, counters back at zero, ready for records.
    void erase();
    bool isOpen() const { return m_open; }
    void close() { m_open = false; }

    // Takes one record. A burst closes with its record at address xxF0.
    // `refuse` turns a good burst down (the board asks for it again anyway).
    Verdict take(const IntelRecord& record, bool refuse = false);
    // A record whose bytes broke off (the line fell silent mid-record).
    void takeBroken();

    const std::string& name() const { return m_name; }
    int erases() const { return m_erases; }
    int recordsTaken() const { return m_recordsTaken; }  // every record received while open, repeats included
    int badRecords() const { return m_badRecords; }      // refused: checksum, length, type or order
    int burstsAcked() const { return m_burstsAcked; }
    int burstsAskedAgain() const { return m_burstsAskedAgain; }  // bursts closed with "(S)"
    bool eofReceived() const { return m_eofReceived; }
    const std::vector<std::string>& lines() const { return m_lines; }  // the bank's records, in image order
    const std::vector<int>& lineSends() const { return m_lineSends; }  // how often a record for each line index came

private:
    static constexpr int burstLength = 16;

    struct Burst {
        int block = 0;              // address >> 8
        std::size_t position = 0;   // line index of its first record
        bool good = true;           // every record so far fits and is sound
        bool outOfOrder = false;    // the block does not follow the last one taken
        std::vector<std::string> lines;
    };

    Verdict takeAddress(const IntelRecord& record, bool good);
    Verdict takeData(const IntelRecord& record, bool good, bool refuse);
    Verdict takeEndOfFile(const IntelRecord& record, bool good);
    void countSend(std::size_t position);
    void commit(std::size_t position, const std::vector<std::string>& lines);

    const std::string m_name;
    int m_erases = 0;
    int m_recordsTaken = 0;
    int m_badRecords = 0;
    int m_burstsAcked = 0;
    int m_burstsAskedAgain = 0;
    bool m_eofReceived = false;
    std::vector<std::string> m_lines;
    std::vector<int> m_lineSends;

    bool m_open = false;
    std::optional<int> m_segment;      // upper address of the current segment
    int m_lastBlock = -1;              // block of the last burst taken in the segment
    std::size_t m_lastBurstPosition = 0;
    bool m_lastWasAddress = false;     // the last thing taken was an address record
    std::optional<Burst> m_current;    // the burst being received
};

} // namespace sim
