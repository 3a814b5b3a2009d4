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
    explicit Bank(std::string name) : Name(std::move(name)) {}

    // Erased: empty, counters back at zero, ready for records.
    void Erase();
    bool IsOpen() const { return Open; }
    void Close() { Open = false; }

    // Takes one record. A burst closes with its record at address xxF0.
    // `refuse` turns a good burst down (the board asks for it again anyway).
    Verdict Take(const IntelRecord& record, bool refuse = false);
    // A record whose bytes broke off (the line fell silent mid-record).
    void TakeBroken();

    const std::string Name;
    int Erases = 0;
    int RecordsTaken = 0;      // every record received while open, repeats included
    int BadRecords = 0;        // refused: checksum, length, type or order
    int BurstsAcked = 0;       // bursts taken
    int BurstsAskedAgain = 0;  // bursts closed with "(S)"
    bool EofReceived = false;
    std::vector<std::string> Lines;  // the bank's records, in image order
    std::vector<int> LineSends;      // how often a record for each line index came

private:
    static constexpr int BurstLength = 16;

    struct Burst {
        int Block = 0;              // address >> 8
        std::size_t Position = 0;   // line index of its first record
        bool Good = true;           // every record so far fits and is sound
        bool OutOfOrder = false;    // the block does not follow the last one taken
        std::vector<std::string> Lines;
    };

    Verdict TakeAddress(const IntelRecord& record, bool good);
    Verdict TakeData(const IntelRecord& record, bool good, bool refuse);
    Verdict TakeEndOfFile(const IntelRecord& record, bool good);
    void CountSend(std::size_t position);
    void Commit(std::size_t position, const std::vector<std::string>& lines);

    bool Open = false;
    std::optional<int> Segment;      // upper address of the current segment
    int LastBlock = -1;              // block of the last burst taken in the segment
    std::size_t LastBurstPosition = 0;
    bool LastWasAddress = false;     // the last thing taken was an address record
    std::optional<Burst> Current;    // the burst being received
};

} // namespace sim
