#include "loader/firmware_image.h"

#include "core/exception.h"
#include "data/embedded.h"

namespace loader {

std::string recordField(const std::string& line, std::size_t position)
{
    if (position == 0 || position > line.size())
        return {};
    return line.substr(position - 1, 2);
}

int recordPairValue(const std::string& line, std::size_t position)
{
    const std::string pair = recordField(line, position);
    if (pair.empty())
        throw ConvertError("'$' is not a valid integer value");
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
            throw ConvertError("'$" + pair + "' is not a valid integer value");
        value = value * 16 + digit;
    }
    return value;
}

bool recordAwaitsReply(const std::string& line)
{
    return recordField(line, 6) == "F0" || recordField(line, 8) == "04";
}

std::string recordWireBytes(const std::string& line)
{
    std::string bytes(1, ':');
    bytes.reserve(1 + line.size() / 2);
    for (std::size_t position = 2; position < line.size(); position += 2)
        bytes.push_back(static_cast<char>(recordPairValue(line, position)));
    return bytes;
}

std::vector<std::string_view> wireRecords(std::string_view bytes)
{
    std::vector<std::string_view> records;
    while (bytes.size() >= 6 && bytes[0] == ':') {
        const std::size_t length = 6 + static_cast<unsigned char>(bytes[1]);
        if (length > bytes.size())
            break;
        records.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    if (!bytes.empty() || records.empty())
        records.push_back(bytes);
    return records;
}

FirmwareImage::FirmwareImage(std::vector<std::string> lines) : m_lines(std::move(lines)) {}

const FirmwareImage& FirmwareImage::carried()
{
    static const FirmwareImage image(embedded::firmwareLines());
    return image;
}

} // namespace loader
