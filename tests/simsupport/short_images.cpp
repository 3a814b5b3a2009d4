/*
 * Builds shortened copies of the carried firmware image for tests and caches each one by burst
 * count, so repeated calls with the same count return the same image. Both builders copy a prefix
 * of the carried image's lines and then append an end-of-file record and an empty line.
 * recordLinesOf drops the empty lines from any image.
 */
#include "tests/simsupport/short_images.h"

#include "loader/board_session.h"

#include <map>
#include <memory>
#include <stdexcept>

const loader::FirmwareImage& firstBurstsOfCarriedImage(int bursts)
{
    // Line 0 and the bursts after it stay within the first segment's 253 bursts.
    if (bursts < 1 || bursts > 253)
        throw std::invalid_argument("the first segment holds 1 to 253 bursts");
    // The map is never cleared, so a returned reference stays valid for the rest of the run.
    static std::map<int, std::unique_ptr<loader::FirmwareImage>> made;
    auto& image = made[bursts];
    if (!image) {
        const loader::FirmwareImage& carried = loader::FirmwareImage::carried();
        std::vector<std::string> lines(carried.lines().begin(),
                                       carried.lines().begin() + 1 + bursts * loader::BurstLength);
        lines.push_back(":00000001FF");
        lines.push_back("");
        image = std::make_unique<loader::FirmwareImage>(std::move(lines));
    }
    return *image;
}

const loader::FirmwareImage& carriedImageIntoSecondSegment(int bursts)
{
    if (bursts < 1 || bursts > 253)
        throw std::invalid_argument("a segment holds 1 to 253 bursts");
    static std::map<int, std::unique_ptr<loader::FirmwareImage>> made;
    auto& image = made[bursts];
    if (!image) {
        const loader::FirmwareImage& carried = loader::FirmwareImage::carried();
        // The second address record: the first is line 0.
        int second = 1;
        // Intel HEX type 4 is an address record. If none is found, second reaches lineCount and
        // the check below throws.
        while (second < carried.lineCount()
               && (carried.line(second).empty() || loader::recordType(carried.line(second)) != 4))
            ++second;
        // Throws unless the requested bursts end before the carried image's last two lines.
        if (second + bursts * loader::BurstLength >= carried.lineCount() - 2)
            throw std::invalid_argument("the carried image's second segment is shorter");
        std::vector<std::string> lines(carried.lines().begin(),
                                       carried.lines().begin() + second + 1 + bursts * loader::BurstLength);
        lines.push_back(loader::EndOfFileRecord);
        lines.push_back("");
        image = std::make_unique<loader::FirmwareImage>(std::move(lines));
    }
    return *image;
}

std::vector<std::string> recordLinesOf(const loader::FirmwareImage& image)
{
    std::vector<std::string> records;
    for (const std::string& line : image.lines())
        if (!line.empty())
            records.push_back(line);
    return records;
}
