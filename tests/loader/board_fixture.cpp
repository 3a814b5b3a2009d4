#include "tests/loader/board_fixture.h"

#include "tests/simsupport/short_images.h"

#include "core/event_loop.h"

#include <chrono>

BoardFixture::BoardFixture() = default;

BoardFixture::~BoardFixture()
{
    serialPort.close();
    tcpClient.close();
}

SimProcess& BoardFixture::startSim(std::vector<std::string> options)
{
    m_sim = std::make_unique<SimProcess>(withQuickErase(std::move(options)));
    return *m_sim;
}

loader::BoardLink& BoardFixture::openLink(Link link)
{
    if (link == Link::Serial) {
        serialLink.open(m_sim->ptyPath());
        m_link = &serialLink;
    } else {
        // Made here, with the timings the test has chosen by now.
        loader::TcpLink& tcpLink = m_tcpLink.emplace(tcpClient, timings);
        tcpClient.setPort(m_sim->tcpPort());
        tcpClient.setAddress("127.0.0.1");
        tcpClient.open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!tcpLink.isOpen() && std::chrono::steady_clock::now() < deadline)
            eventLoop().processUntil(deadline);
        m_link = &tcpLink;
    }
    EXPECT_TRUE(m_link->isOpen());
    return *m_link;
}

void BoardFixture::closeLink()
{
    if (m_link == &serialLink) {
        serialLink.close();
    } else if (m_tcpLink) {
        m_tcpLink->close();
        tcpClient.close();
    }
    m_link = nullptr;
}

loader::WriteResult BoardFixture::updateBank(loader::Bank bank)
{
    // The probe only brings the board to the write. Its reply wait is the
    // shortened one, which a busy computer can miss now and then: it is asked
    // again, as a technician would, before it counts as failed.
    loader::ProbeOutcome probed = session().probe().outcome;
    for (int again = 0; again < 2 && probed == loader::ProbeOutcome::NoReply; ++again)
        probed = session().probe().outcome;
    EXPECT_EQ(probed, loader::ProbeOutcome::Versions);
    const loader::EraseResult erased = session().erase(bank);
    EXPECT_EQ(erased.outcome, loader::EraseOutcome::Erased);
    if (erased.outcome != loader::EraseOutcome::Erased)
        return {};
    return session().writeBank();
}

std::vector<std::string> BoardFixture::imageRecords(const loader::FirmwareImage& written)
{
    return recordLinesOf(written);
}

void BoardFixture::expectComplete(const SimBank& bank) const
{
    EXPECT_EQ(bank.lines, imageRecords(*image));
    EXPECT_TRUE(bank.eofReceived);
}

const loader::FirmwareImage& BoardFixture::threeBurstImage()
{
    return firstBurstsOfCarriedImage(3);
}

const loader::FirmwareImage& BoardFixture::twoSegmentImage()
{
    static const loader::FirmwareImage twoSegments = [] {
        const std::vector<std::string>& carried = loader::FirmwareImage::carried().lines();
        // Line 0 and the first segment's 253 bursts come before the second address record.
        const std::size_t secondAddress = 1 + 253 * loader::BurstLength;
        std::vector<std::string> lines(carried.begin(), carried.begin() + 1 + 3 * loader::BurstLength);
        lines.insert(lines.end(), carried.begin() + secondAddress,
                     carried.begin() + secondAddress + 1 + loader::BurstLength);
        lines.push_back(":00000001FF");
        lines.push_back("");
        return loader::FirmwareImage(lines);
    }();
    return twoSegments;
}
