/*
 * Starts the board simulator and aims the flashing program at it: the link options for its
 * pseudo-terminal or its local TCP port, the carried image's records, and a short image file built
 * from the image's first bursts.
 */
#include "tests/cli/flash_sim.h"

#include "loader/firmware_image.h"
#include "tests/simsupport/short_images.h"

#include <stdexcept>

std::unique_ptr<SimProcess> startSim(std::vector<std::string> options)
{
    return std::make_unique<SimProcess>(withQuickErase(std::move(options)));
}

Arguments linkArguments(Link link, SimProcess& sim)
{
    if (link == Link::Serial)
        return {"--port", sim.ptyPath()};
    return {"--host", "127.0.0.1:" + std::to_string(sim.tcpPort())};
}

std::string targetOf(Link link, SimProcess& sim)
{
    // Index 1 is the value after --port or --host in the two-element lists that linkArguments
    // builds.
    return linkArguments(link, sim)[1];
}

std::vector<std::string> imageRecords()
{
    return recordLinesOf(loader::FirmwareImage::carried());
}

// Every record, the last included, is followed by lineEnd. The file is named after the burst
// count, e.g. head-40.hex, so two calls with the same count in one folder write the same file. A
// failed write throws.
ImageFile writeHeadImage(const ScratchFolder& folder, int bursts, const std::string& lineEnd)
{
    ImageFile image;
    image.records = recordLinesOf(firstBurstsOfCarriedImage(bursts));
    image.path = folder.filePath("head-" + std::to_string(bursts) + ".hex");
    std::string text;
    for (const std::string& record : image.records)
        text += record + lineEnd;
    if (!writeText(image.path, text))
        throw std::runtime_error("cannot write the image file");
    return image;
}

bool contains(const std::string& text, const std::string& phrase)
{
    return text.find(phrase) != std::string::npos;
}
