#pragma once
// Reading the fields of one Intel HEX record line as the bank write needs them.
#include <cstdint>
#include <string>

// The characters at 1-based positions p and p+1 of a line; fewer when the line
// ends before them.
std::string RecordField(const std::string& line, std::size_t position);

// The value of the hexadecimal pair at 1-based position p. A text that is not
// hexadecimal raises EConvertError "'$xx' is not a valid integer value".
int RecordPairValue(const std::string& line, std::size_t position);

// The record type (positions 8-9): 0 data, 4 extended linear address, ...
inline int RecordType(const std::string& line) { return RecordPairValue(line, 8); }
