#pragma once
// One program bank of the board while its loader writes it: it takes records in
// the order of a valid image (an extended-linear-address record, then bursts of
// 16 data records covering one 256-byte block, xx00 to xxF0), keeps what it took
// at the address it names and counts what came. Within a segment a burst may
// come again, also an earlier one: a sender that went back to a point it is
// sure of writes the same blocks again.
#include "sim/intel_record.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What the board owes the sender after a record.
enum class Verdict {
    None,     // nothing: a record inside a burst, or the end-of-file record
    Ack,      // "(N)": an address record taken, or a burst of 16 good records taken
    AskAgain, // "(S)": the burst (or address record) must come again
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
    // The burst under way never came (lost on the line): none of it is kept.
    void abandonBurst() { m_current.reset(); }

    const std::string& name() const { return m_name; }
    int erases() const { return m_erases; }
    int recordsTaken() const { return m_recordsTaken; } // every record received while open, repeats included
    int badRecords() const { return m_badRecords; }     // refused: checksum, length, type or order
    int burstsAcked() const { return m_burstsAcked; }
    int burstsAskedAgain() const { return m_burstsAskedAgain; } // bursts closed with "(S)"
    bool eofReceived() const { return m_eofReceived; }
    std::vector<std::string> lines() const; // the bank's records, in address order (the image's)
    // Whether lines() would equal `records`, without copying a line.
    bool holdsExactly(const std::vector<std::string>& records) const;
    std::vector<int> lineSends() const; // how often a record came for each address sent to, in the same order

private:
    static constexpr int burstLength = 16;

    struct Burst {
        int block = 0;           // address >> 8
        bool good = true;        // every record so far fits and is sound
        bool outOfOrder = false; // no segment was set for it
        std::vector<std::string> lines;
    };
    // Where a record sorts in the bank: its segment and address; an address
    // record before its segment's data, the end-of-file record last.
    using Key = long long;
    static Key dataKey(int segment, int address) { return Key(segment) * 0x10000 + address; }
    static Key addressKey(int segment) { return Key(segment) * 0x10000 - 1; }
    static constexpr Key endKey = Key(1) << 40;

    Verdict takeAddress(const IntelRecord& record, bool good);
    Verdict takeData(const IntelRecord& record, bool good, bool refuse);
    Verdict takeEndOfFile(const IntelRecord& record, bool good);
    void countSend(Key key) { ++m_sends[key]; }

    const std::string m_name;
    int m_erases = 0;
    int m_recordsTaken = 0;
    int m_badRecords = 0;
    int m_burstsAcked = 0;
    int m_burstsAskedAgain = 0;
    bool m_eofReceived = false;
    std::map<Key, std::string> m_held;
    std::map<Key, int> m_sends;

    bool m_open = false;
    std::optional<int> m_segment;   // upper address of the current segment
    bool m_lastWasAddress = false;  // the last thing taken was an address record
    std::optional<Burst> m_current; // the burst being received
};

} // namespace sim
