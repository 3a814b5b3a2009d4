#include "loader/serial_link.h"

#include "core/event_loop.h"
#include "serial/serial_port.h"

#include <algorithm>

namespace loader {

namespace {
// Ten bit times a byte: start bit, eight data bits, stop bit.
Clock::duration lineTime(std::size_t bytes)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(
        static_cast<long long>(bytes) * 10 * 1'000'000 / SerialLink::BitsPerSecond));
}

// After the line has carried the last byte the far end still needs a moment
// to take it (an adapter's or the board's own buffering).
constexpr std::chrono::milliseconds SettleTime {50};
} // namespace

SerialLink::SerialLink(SerialPort& port) : m_port(port)
{
    m_port.setBaudRate(BaudRate::Baud9600);
    m_port.setDataBits(DataBits::Eight);
    m_port.setStopBits(StopBits::One);
    m_port.parity().setBits(Parity::None);
    m_port.flowControl().setOutCtsFlow(false);
    m_port.flowControl().setOutDsrFlow(false);
    m_port.flowControl().setDtrControl(DtrControl::Enable);
    m_port.flowControl().setRtsControl(RtsControl::Disable);
    m_port.flowControl().setXonXoffOut(false);
    m_port.flowControl().setXonXoffIn(false);
    m_port.setTriggersOnRxChar(true);
    m_port.onRxChar = [this](SerialPort*, int count) { readReceived(count); };
}

SerialLink::~SerialLink()
{
    m_port.onRxChar = nullptr;
}

void SerialLink::open(const std::string& portName)
{
    m_port.setPortName(portName);
    m_framer.clear();
    m_port.open();
    // Linux raises both lines for an instant on open; this is the earliest
    // moment to put RTS down again.
    m_port.setDtr(true);
    m_port.setRts(false);
}

void SerialLink::close()
{
    m_port.close();
}

bool SerialLink::isOpen() const
{
    return m_port.isOpen();
}

std::string SerialLink::description() const
{
    return m_port.portName() + ", " + std::to_string(BitsPerSecond) + " baud, 8N1, DTR on, RTS off";
}

bool SerialLink::write(std::string_view bytes)
{
    if (!m_port.isOpen())
        return false;
    const int count = static_cast<int>(bytes.size());
    const int taken = m_port.writeBytes(bytes.data(), count);
    const auto now = Clock::now();
    m_lineFreeAt = std::max(m_lineFreeAt, now) + lineTime(static_cast<std::size_t>(std::max(taken, 0)));
    return taken == count;
}

void SerialLink::discardInput()
{
    if (m_port.isOpen())
        m_port.discardInput();
    m_framer.clear();
}

bool SerialLink::waitUntilSent(Clock::time_point deadline)
{
    using namespace std::chrono_literals;
    for (;;) {
        if (!m_port.isOpen() || cancelled())
            return false;
        const auto now = Clock::now();
        if (m_port.outputQueueCount() == 0 && now >= m_lineFreeAt + SettleTime)
            return true;
        if (now >= deadline)
            return false;
        processEventsUntil(std::min(deadline, std::max(m_lineFreeAt + SettleTime, now + 5ms)));
    }
}

void SerialLink::serviceEvents()
{
    eventLoop().processPending();
}

void SerialLink::waitForInput(Clock::time_point deadline)
{
    processEventsUntil(deadline);
}

void SerialLink::readReceived(int count)
{
    // Everything waiting is read at once; the event tells how much there was.
    std::string bytes(static_cast<std::size_t>(std::max(count, 0)), '\0');
    if (bytes.empty())
        return;
    const int read = m_port.readBytes(bytes.data(), count);
    if (read <= 0)
        return;
    m_framer.feed(std::string_view(bytes.data(), static_cast<std::size_t>(read)));
    // The board answers only once it has taken what it was sent: whatever
    // was still counted as on its way has arrived.
    m_lineFreeAt = std::min(m_lineFreeAt, Clock::now());
}

} // namespace loader
