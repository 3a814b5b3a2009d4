#pragma once
// One Intel HEX record as the board receives it: the bytes that follow ":".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Any other value of the type byte is a type the loader does not know.
enum class RecordType : std::uint8_t { Data = 0x00, EndOfFile = 0x01, ExtendedLinearAddress = 0x04 };

struct IntelRecord {
    std::vector<std::uint8_t> bytes; // byte count, address (2), type, data, checksum

    // How many bytes a record takes after ":", known from its first byte.
    static std::size_t lengthFor(std::uint8_t byteCount) { return std::size_t(byteCount) + 5; }

    std::uint8_t byteCount() const { return bytes[0]; }
    std::uint16_t address() const { return std::uint16_t(bytes[1] << 8 | bytes[2]); }
    RecordType type() const { return RecordType(bytes[3]); }
    // The whole record, checksum included, sums to zero in 8 bits.
    bool checksumOk() const;
    // The upper address an extended-linear-address record sets.
    std::uint16_t upperAddress() const { return std::uint16_t(bytes[4] << 8 | bytes[5]); }
    // The record as its upper-case HEX text line, ":" included.
    std::string hexLine() const;
};

} // namespace sim
