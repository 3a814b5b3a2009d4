#pragma once
// The board over a serial line: 9600 baud, 8 data bits, no parity, one stop
// bit, no flow control, DTR on and RTS off, as the board's loader expects.
#include "loader/board_link.h"

class SerialPort;

namespace loader {

class SerialLink : public BoardLink {
public:
    static constexpr int BitsPerSecond = 9600;

    // Takes the port's received-character event for itself.
    explicit SerialLink(SerialPort& port);
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens the named device with the board's line settings; the port's
    // errors propagate.
    void open(const std::string& portName);
    void close();

    bool isOpen() const override;
    std::string description() const override;
    bool write(std::string_view bytes) override;
    void discardInput() override;
    bool waitUntilSent(Clock::time_point deadline) override;
    void serviceEvents() override;
    Clock::time_point lastWriteLeavesAt() const override { return m_lineFreeAt; }
    // A USB adapter hands received bytes on at its latency timer, 16 ms on
    // the common chips; nothing else on a serial line holds the board's words.
    // A line found faster than its baud rate has no adapter's line on the way
    // (a pseudo-terminal): nothing holds its words.
    Clock::duration deliveryHold() const override
    {
        return m_lineSpeed == LineSpeed::Faster ? Clock::duration::zero() : Clock::duration(AdapterLatencyTimer);
    }
    // The same timer blurs every answer time by up to its period.
    Clock::duration arrivalBlur() const override { return deliveryHold(); }
    static constexpr std::chrono::milliseconds AdapterLatencyTimer {16};

protected:
    void waitForInput(Clock::time_point deadline) override;

private:
    void readReceived(int count);
    // The port was lost under the link (see SerialPort::loss): that is how
    // the link ended. False when it was not.
    bool noteLoss();
    std::optional<int> outputQueued();

    SerialPort& m_port;
    // The earliest the line can have carried every byte handed over so far:
    // the driver and an adapter's FIFO pass them on at the line's pace.
    Clock::time_point m_lineFreeAt {};
    // Whether the line takes its time. A pseudo-terminal (or a faster line)
    // carries bytes at once: an answer that comes while what was handed over
    // could still not have crossed the line shows it, until a burst's answer
    // came after the burst's line time and showed a line that takes it.
    enum class LineSpeed { Unknown, AsItsBaudRate, Faster };
    LineSpeed m_lineSpeed = LineSpeed::Unknown;
    Clock::time_point m_lastHandedOver {};
};

} // namespace loader
