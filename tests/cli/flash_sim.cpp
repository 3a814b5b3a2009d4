#include "tests/cli/flash_sim.h"

#include "loader/firmware_image.h"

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

bool contains(const std::string& text, const std::string& phrase)
{
    return text.find(phrase) != std::string::npos;
}
