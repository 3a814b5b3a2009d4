#include "tests/cli/flash_sim.h"

#include "loader/firmware_image.h"
#include "tests/simsupport/short_images.h"

#include <QFile>

#include <stdexcept>

std::unique_ptr<SimProcess> startSim(std::vector<std::string> options)
{
    return std::make_unique<SimProcess>(withQuickErase(std::move(options)));
}

QStringList linkArguments(Link link, SimProcess& sim)
{
    if (link == Link::Serial)
        return {"--port", QString::fromStdString(sim.ptyPath())};
    return {"--host", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort())};
}

std::string targetOf(Link link, SimProcess& sim)
{
    return linkArguments(link, sim)[1].toStdString();
}

std::vector<std::string> imageRecords()
{
    return recordLinesOf(loader::FirmwareImage::carried());
}

ImageFile writeHeadImage(const QTemporaryDir& folder, int bursts, const std::string& lineEnd)
{
    ImageFile image;
    image.records = recordLinesOf(firstBurstsOfCarriedImage(bursts));
    image.path = folder.filePath(QStringLiteral("head-%1.hex").arg(bursts));
    QFile file(image.path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the image file");
    for (const std::string& record : image.records)
        file.write(QByteArray::fromStdString(record + lineEnd));
    return image;
}

bool contains(const std::string& text, const std::string& phrase)
{
    return text.find(phrase) != std::string::npos;
}
