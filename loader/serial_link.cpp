#include "loader/serial_link.h"

#include <optional>

#include "core/event_loop.h"
#include "serial/serial_port.h"
#include "serial/serial_port_error.h"

#include <algorithm>

namespace loader {

namespace {
// Ten bit times a byte: start bit, eight data bits, stop bit.
Clock::duration lineTime(std::size_t bytes)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1'000'000 / SerialLink::BitsPerSecond));
}

// After the line has carried the last byte the far end still needs a moment
// to take it (an adapter's or the board's own buffering).
constexpr std::chrono::milliseconds SettleTime {50};
// An answer after this much line time (a burst's is 350 ms) shows a line
// that takes its time: a pseudo-terminal would have answered sooner.
constexpr std::chrono::milliseconds MinimumLineTimeSeen {100};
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
    forgetEnding();
    m_lineSpeed = LineSpeed::Unknown;
    m_lineFreeAt = {};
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

// A link that has ended is closed for the session even while the port is
// still held (a read that failed leaves it open but deaf).
bool SerialLink::isOpen() const
{
    return m_port.isOpen() && !ending();
}

bool SerialLink::noteLoss()
{
    switch (m_port.isOpen() ? m_port.checkForLoss() : m_port.loss()) {
    case SerialPort::Loss::None: return false;
    case SerialPort::Loss::LineHungUp: noteEnding({LinkEnd::ClosedByBoard, 0}); return true;
    case SerialPort::Loss::DeviceGone: noteEnding({LinkEnd::DeviceGone, 0}); return true;
    }
    return false;
}

std::string SerialLink::description() const
{
    return m_port.portName() + ", " + std::to_string(BitsPerSecond) + " baud, 8N1, DTR on, RTS off";
}

bool SerialLink::write(std::string_view bytes)
{
    if (!isOpen()) {
        noteLoss();
        throwIfEnded();
        return false;
    }
    const int count = static_cast<int>(bytes.size());
    int taken = 0;
    const Clock::time_point handedOver = Clock::now();
    try {
        taken = m_port.writeBytes(bytes.data(), count);
    } catch (const SerialPortError&) {
        // A write refused because the line hung up: the hang-up is what happened.
        if (noteLoss())
            throwIfEnded();
        throw;
    }
    // No byte leaves before it is handed over, and none faster than the line carries it.
    m_lastHandedOver = handedOver;
    m_lineFreeAt = std::max(m_lineFreeAt, handedOver);
    if (m_lineSpeed != LineSpeed::Faster)
        m_lineFreeAt += lineTime(static_cast<std::size_t>(std::max(taken, 0)));
    return taken == count;
}

void SerialLink::discardInput()
{
    if (m_port.isOpen())
        m_port.discardInput();
    m_framer.clear();
}

// The driver's output queue; nothing once the port fails to say (the device
// went away between two calls): the loss is noted, as a failed read's is, and
// the wait or the read that asked ends as the link has.
std::optional<int> SerialLink::outputQueued()
{
    try {
        return m_port.outputQueueCount();
    } catch (const SerialPortError& error) {
        if (!noteLoss())
            noteEnding({LinkEnd::ReadError, error.systemCode()});
        return std::nullopt;
    }
}

bool SerialLink::waitUntilSent(Clock::time_point deadline)
{
    using namespace std::chrono_literals;
    // The driver's queue is measured; a pseudo-terminal hands bytes over at
    // once and a USB adapter's FIFO holds them beyond it, so the line time of
    // what was handed over must have passed too.
    const auto lineFree = m_lineFreeAt + SettleTime;
    for (;;) {
        if (!m_port.isOpen())
            noteLoss();
        if (!isOpen() || cancelled())
            return false;
        const auto now = Clock::now();
        const std::optional<int> queued = outputQueued();
        if (!queued)
            return false;
        if (*queued == 0 && now >= lineFree)
            return true;
        if (now >= deadline)
            return false;
        processEventsUntil(std::min(deadline, std::max(lineFree, now + 5ms)));
    }
}

void SerialLink::serviceEvents()
{
    eventLoop().processPending();
}

void SerialLink::waitForInput(Clock::time_point deadline)
{
    processEventsUntil(deadline);
    if (!m_port.isOpen())
        noteLoss();
}

void SerialLink::readReceived(int count)
{
    // Everything waiting is read at once; the event tells how much there was.
    std::string bytes(static_cast<std::size_t>(std::max(count, 0)), '\0');
    if (bytes.empty())
        return;
    int read = 0;
    try {
        read = m_port.readBytes(bytes.data(), count);
    } catch (const SerialPortError& error) {
        // The link has ended here, and the wait that is under way says how:
        // raised from the port's event, the error would reach nobody who
        // waits, only the front end as a second, unexplained complaint.
        if (!noteLoss())
            noteEnding({LinkEnd::ReadError, error.systemCode()});
        return;
    }
    if (read <= 0)
        return;
    const std::string_view received(bytes.data(), static_cast<std::size_t>(read));
    const bool queued = outputQueued().value_or(0) > 0;
    const auto now = Clock::now();
    bool crossing = now < m_lineFreeAt;
    const bool completesReply = received.find_first_of(")]") != std::string_view::npos;
    if (m_lineSpeed == LineSpeed::Unknown && completesReply && !queued) {
        if (crossing) {
            // An answer before the line could have carried what it answers:
            // this line is faster than its baud rate (a pseudo-terminal).
            m_lineSpeed = LineSpeed::Faster;
            m_lineFreeAt = now;
            crossing = false;
        } else if (m_lineFreeAt - m_lastHandedOver >= MinimumLineTimeSeen) {
            m_lineSpeed = LineSpeed::AsItsBaudRate;
        }
    }
    // Bytes still in the driver's queue, or still crossing a line that takes
    // its time, cannot have been answered yet.
    m_framer.feed(received, queued || (crossing && m_lineSpeed == LineSpeed::AsItsBaudRate));
}

} // namespace loader
