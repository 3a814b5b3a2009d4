/*
 * Exposes data linked into the executable, each item held between a begin and end symbol pair, as
 * read-only views. The firmware text is also split into lines once, on first request, and kept for
 * the rest of the run.
 */
#include "data/embedded.h"

extern "C" {
// Each end symbol points one past the last byte, so end minus begin is the size in bytes.
extern const unsigned char ktr_firmware_hex_begin[];
extern const unsigned char ktr_firmware_hex_end[];
extern const unsigned char ktr_banner_jpg_begin[];
extern const unsigned char ktr_banner_jpg_end[];
extern const unsigned char ktr_history_txt_begin[];
extern const unsigned char ktr_history_txt_end[];
}

namespace embedded {
namespace {
std::string_view View(const unsigned char* begin, const unsigned char* end)
{
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}
} // namespace

std::string_view firmwareHexText()
{
    return View(ktr_firmware_hex_begin, ktr_firmware_hex_end);
}

const std::vector<std::string>& firmwareLines()
{
    // The static lambda runs once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const std::string_view text = firmwareHexText();
        std::size_t start = 0;
        // For example, "A\r\nB\n" gives "A", "B" and "". A final line break always leaves an empty
        // last entry, and empty text gives a single empty line.
        while (true) {
            const std::size_t nl = text.find('\n', start);
            std::string_view line
                = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            out.emplace_back(line);
            if (nl == std::string_view::npos)
                break;
            start = nl + 1;
        }
        return out;
    }();
    return lines;
}

std::size_t firmwareLineCount()
{
    // This is a build-time constant, so reading the count costs no split of the text.
    return KTR_FIRMWARE_LINE_COUNT;
}

std::span<const unsigned char> bannerJpeg()
{
    return {ktr_banner_jpg_begin, ktr_banner_jpg_end};
}

std::string_view historyText()
{
    return View(ktr_history_txt_begin, ktr_history_txt_end);
}

} // namespace embedded
