// Fuzzes the simulator's bank: records in any order, sound or not, between
// erases.
//
// Input: entries of a control byte then one record as it follows ":" (byte
// count, address, type, data, checksum). Control bits: 0x01 the checksum is
// put right, 0x02 the board turns the burst down, 0x04 the bank is erased
// first, 0x08 a record that broke off instead (no record bytes follow), 0x10
// the bank is closed first.
//
// Invariants: what the bank holds is always a sound image in order (address
// records going up, bursts of 16 records filling one block each, blocks going
// up within a segment, the end-of-file record last and only once the bank has
// closed); each verdict fits the record; counters only grow between erases.
#include "fuzz/fuzz_check.h"
#include "sim/bank.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace sim;

namespace {

// A record line the bank keeps, read back; nothing when it is no sound record.
std::optional<IntelRecord> readLine(const std::string& line)
{
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0)
        return std::nullopt;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    IntelRecord record;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int high = digit(line[i]), low = digit(line[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        record.bytes.push_back(std::uint8_t(high * 16 + low));
    }
    if (record.bytes.size() != IntelRecord::lengthFor(record.byteCount()) || !record.checksumOk())
        return std::nullopt;
    return record;
}

void checkHeldImage(const Bank& bank)
{
    const std::vector<std::string> lines = bank.lines();
    const std::vector<int> sends = bank.lineSends();
    FUZZ_REQUIRE(sends.size() >= lines.size());
    std::optional<int> segment;
    int lastBlock = -1;
    for (std::size_t i = 0; i < lines.size();) {
        const auto record = readLine(lines[i]);
        FUZZ_REQUIRE(record.has_value());
        FUZZ_REQUIRE(sends[i] >= 1);
        switch (record->type()) {
        case RecordType::ExtendedLinearAddress:
            FUZZ_REQUIRE(record->byteCount() == 2);
            FUZZ_REQUIRE(!segment || record->upperAddress() > *segment);
            segment = record->upperAddress();
            lastBlock = -1;
            ++i;
            break;
        case RecordType::Data: {
            FUZZ_REQUIRE(segment.has_value());
            FUZZ_REQUIRE(i + 16 <= lines.size());
            const int block = record->address() >> 8;
            FUZZ_REQUIRE(block > lastBlock);
            for (int slot = 0; slot < 16; ++slot) {
                const auto member = readLine(lines[i + std::size_t(slot)]);
                FUZZ_REQUIRE(member && member->type() == RecordType::Data && member->byteCount() == 16);
                FUZZ_REQUIRE(member->address() == (block << 8 | slot << 4));
            }
            lastBlock = block;
            i += 16;
            break;
        }
        case RecordType::EndOfFile:
            FUZZ_REQUIRE(record->byteCount() == 0);
            FUZZ_REQUIRE(i + 1 == lines.size());
            FUZZ_REQUIRE(bank.eofReceived() && !bank.isOpen());
            ++i;
            break;
        default: FUZZ_REQUIRE(false);
        }
    }
    // The end-of-file record may carry any address; its type and length make it one.
    if (bank.eofReceived()) {
        FUZZ_REQUIRE(!lines.empty());
        FUZZ_REQUIRE(readLine(lines.back())->type() == RecordType::EndOfFile);
    }
}

struct Counts {
    int taken, bad, acked, askedAgain;
};

Counts countsOf(const Bank& bank)
{
    return {bank.recordsTaken(), bank.badRecords(), bank.burstsAcked(), bank.burstsAskedAgain()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bank bank("M1");
    bank.erase();
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        if (control & 0x04) {
            bank.erase();
            FUZZ_REQUIRE(bank.isOpen() && bank.lines().empty() && bank.recordsTaken() == 0);
        }
        if (control & 0x10)
            bank.close();
        const Counts before = countsOf(bank);
        const bool wasOpen = bank.isOpen();
        const std::size_t linesBefore = bank.lines().size();

        if (control & 0x08) {
            bank.takeBroken();
            const Counts after = countsOf(bank);
            FUZZ_REQUIRE(after.taken == before.taken + (wasOpen ? 1 : 0));
            FUZZ_REQUIRE(after.bad == before.bad + (wasOpen ? 1 : 0));
            FUZZ_REQUIRE(bank.lines().size() == linesBefore);
            continue;
        }

        if (at >= size)
            break;
        const std::size_t length = IntelRecord::lengthFor(data[at]);
        if (size - at < length)
            break;
        IntelRecord record;
        record.bytes.assign(data + at, data + at + length);
        at += length;
        if (control & 0x01) {
            std::uint8_t sum = 0;
            for (std::size_t k = 0; k + 1 < length; ++k)
                sum = std::uint8_t(sum + record.bytes[k]);
            record.bytes.back() = std::uint8_t(-sum);
        }

        const Verdict verdict = bank.take(record, control & 0x02);
        const Counts after = countsOf(bank);
        FUZZ_REQUIRE(after.bad >= before.bad && after.acked >= before.acked && after.askedAgain >= before.askedAgain);
        FUZZ_REQUIRE(after.bad <= after.taken);
        if (!wasOpen) {
            FUZZ_REQUIRE(verdict == Verdict::None && after.taken == before.taken);
            continue;
        }
        FUZZ_REQUIRE(after.taken == before.taken + 1);

        const bool closesBurst = record.type() == RecordType::Data && (record.address() & 0xFF) == 0xF0;
        if (record.type() == RecordType::ExtendedLinearAddress || closesBurst)
            FUZZ_REQUIRE(verdict != Verdict::None);
        else
            FUZZ_REQUIRE(verdict == Verdict::None);
        if (verdict == Verdict::Ack) {
            FUZZ_REQUIRE(record.checksumOk() && !(closesBurst && (control & 0x02)));
            const auto& lines = bank.lines();
            FUZZ_REQUIRE(std::find(lines.begin(), lines.end(), record.hexLine()) != lines.end());
        }
        if (closesBurst)
            FUZZ_REQUIRE(after.acked + after.askedAgain == before.acked + before.askedAgain + 1);
        // What the bank holds changes only when it takes a record in.
        if (verdict == Verdict::Ack || bank.eofReceived())
            checkHeldImage(bank);
        else
            FUZZ_REQUIRE(bank.lines().size() == linesBefore);
    }
    checkHeldImage(bank);
    return 0;
}
