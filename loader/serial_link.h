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

protected:
    void waitForInput(Clock::time_point deadline) override;

private:
    void readReceived(int count);
    // The port was lost under the link (see SerialPort::loss): that is how
    // the link ended. False when it was not.
    bool noteLoss();

    SerialPort& m_port;
    // The last write: when it was handed over and how many bytes it held.
    Clock::time_point m_lastWriteAt {};
    std::size_t m_lastWriteBytes = 0;
};

} // namespace loader
