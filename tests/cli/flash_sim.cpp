#include "tests/cli/flash_sim.h"

#include "loader/firmware_image.h"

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
    std::vector<std::string> records;
    for (const std::string& line : loader::FirmwareImage::carried().lines())
        if (!line.empty())
            records.push_back(line);
    return records;
}

ImageFile writeHeadImage(const QTemporaryDir& folder, int bursts, const std::string& lineEnd)
{
    const std::vector<std::string> all = imageRecords();
    ImageFile image;
    // Line 0 is the first segment's address record; its data records follow.
    image.records.assign(all.begin(), all.begin() + 1 + 16 * bursts);
    image.records.push_back(all.back());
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
