#pragma once
// Checks an Intel HEX text against what the board's loader takes, before any
// of it is sent: the layout of the carried image (an extended-linear-address
// record opening each segment, 16-byte data records in bursts of 16 that cover
// one 256-byte block and close on the record at xxF0, the end-of-file record
// last), sound checksums and upper-case hexadecimal. The loader's burst and
// reply logic rests on that layout, so a text that departs from it is refused
// rather than sent.
#include "loader/firmware_image.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace loader {

struct HexImageProblem {
    int line = 0; // 1-based line of the text at fault; 0 for the text as a whole
    std::string reason;
};

// Larger texts are refused unread: three full 64 KiB segments of the carried
// layout take under 600 KB.
inline constexpr std::size_t MaxHexImageBytes = 16 * 1024 * 1024;

// The image as the loader sends it when the text fits, otherwise the first line
// that does not and why. Line ends may be "\n" or "\r\n"; blank lines after the
// end-of-file record are dropped and the image ends with one empty line, as the
// carried one does. A UTF-8 byte-order mark before the first record is skipped.
std::variant<FirmwareImage, HexImageProblem> checkHexImage(std::string_view text);

} // namespace loader
