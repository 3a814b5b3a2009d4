/*
 * Reads a hexadecimal pair at a 1-based position in a record line and converts it to its value,
 * raising EConvertError when the pair is empty or not hexadecimal.
 */
#include "app/hex_record.h"

#include "core/exception.h"

std::string RecordField(const std::string& line, std::size_t position)
{
    // Position 0 or past the end gives an empty field; substr clips a pair cut short by the line's
    // end to one character.
    if (position == 0 || position > line.size())
        return {};
    return line.substr(position - 1, 2);
}

int RecordPairValue(const std::string& line, std::size_t position)
{
    const std::string pair = RecordField(line, position);
    if (pair.empty())
        throw EConvertError("'$' is not a valid integer value");
    int value = 0;
    for (char c : pair) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0)
            throw EConvertError("'$" + pair + "' is not a valid integer value");
        // For example, "1F" gives 1 * 16 + 15 = 31.
        value = value * 16 + digit;
    }
    return value;
}
