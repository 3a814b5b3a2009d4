#pragma once
// One Intel HEX record as the board receives it: the bytes that follow ":".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum RecordType : std::uint8_t { rtData = 0x00, rtEndOfFile = 0x01, rtExtendedLinearAddress = 0x04 };

struct IntelRecord {
    std::vector<std::uint8_t> Bytes;  // byte count, address (2), type, data, checksum

    // How many bytes a record takes after ":", known from its first byte.
    static std::size_t LengthFor(std::uint8_t byteCount) { return std::size_t(byteCount) + 5; }

    std::uint8_t ByteCount() const { return Bytes[0]; }
    std::uint16_t Address() const { return std::uint16_t(Bytes[1] << 8 | Bytes[2]); }
    std::uint8_t Type() const { return Bytes[3]; }
    // The whole record, checksum included, sums to zero in 8 bits.
    bool ChecksumOk() const;
    // The upper address an extended-linear-address record sets.
    std::uint16_t UpperAddress() const { return std::uint16_t(Bytes[4] << 8 | Bytes[5]); }
    // The record as its upper-case HEX text line, ":" included.
    std::string HexLine() const;
};

} // namespace sim
