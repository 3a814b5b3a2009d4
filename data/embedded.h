#pragma once
// Read-only views of the data the program carries inside itself.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

// The firmware image as Intel HEX text, exactly as data/firmware.hex holds it.
std::string_view firmwareHexText();

// The image as its ordered list of lines, indexed from 0. Lines are split at
// "\n" (a "\r" before it is dropped); the text ends with a line break, so the
// last entry is the empty line that follows the end-of-file record.
const std::vector<std::string>& firmwareLines();
// firmwareLines().size(), counted when the program was built.
std::size_t firmwareLineCount();

// The banner picture, a JPEG stream.
std::span<const unsigned char> bannerJpeg();

// The firmware's version history, UTF-8 text.
std::string_view historyText();

} // namespace embedded
