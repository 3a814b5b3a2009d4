// The line settings as the device holds them, read back through a second
// descriptor on the pseudo-terminal.
#include "serial/serial_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <functional>

namespace {

// Reads the settings through the view's own descriptor. A failed tcgetattr records a test failure
// and returns a zero-filled termios instead of stopping the test.
termios deviceSettings(const SlaveView& view)
{
    termios line {};
    EXPECT_EQ(::tcgetattr(view.handle(), &line), 0);
    return line;
}

// The kernel's record, for a rate that has no B-constant.
struct KernelTermios {
    // The ioctl writes into this struct byte for byte, so the field order and sizes must match the
    // kernel's record. c_ospeed holds the rate as a plain number.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};

// Used for rates such as 14400 or 250000, which no B-constant expresses. The rate comes back as a
// plain number.
unsigned deviceRate(const SlaveView& view)
{
    KernelTermios line {};
    EXPECT_EQ(::ioctl(view.handle(), _IOR('T', 0x2A, KernelTermios), &line), 0);
    return line.c_ospeed;
}

class PortSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port takes the device exclusively, so opening the view after the port would be
        // refused as busy.
        m_view = std::make_unique<SlaveView>(m_peer.slavePath());
        configureAsWindow(m_port);
        m_port.setPortName(m_peer.slavePath());
    }

    // Members are destroyed in reverse order: the port, then the view, then the peer whose slave
    // both of them use.
    PtyPeer m_peer;
    std::unique_ptr<SlaveView> m_view; // opened before the port takes the device
    SerialPort m_port;
};

// After opening with window settings, the device runs raw 8N1 at 9600 with no flow control, and a
// read returns once one byte has arrived.
TEST_F(PortSettingsTest, WindowSettingsReachTheDevice)
{
    m_port.open();
    const termios line = deviceSettings(*m_view);
    EXPECT_EQ(::cfgetospeed(&line), speed_t {B9600});
    EXPECT_EQ(::cfgetispeed(&line), speed_t {B9600});
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t {CS8});
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t {CLOCAL | CREAD});
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_EQ(line.c_cc[VSTART], 0x11);
    EXPECT_EQ(line.c_cc[VSTOP], 0x13);

    // Raw: every byte value passes unchanged both ways.
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    // All 256 byte values must arrive unchanged. Any CR/LF translation or bit stripping left on
    // would alter some of them.
    EXPECT_EQ(m_port.writeText(all), 256);
    EXPECT_EQ(m_peer.receive(256, 1000), all);
}

// Rate changes while open reach the device at once. setCustomBaudRate is only stored until
// BaudRate::Custom is chosen, so the device stays at 14400 until then.
TEST_F(PortSettingsTest, BitRateChangesWhileOpenApplyAtOnce)
{
    m_port.open();
    m_port.setBaudRate(BaudRate::Baud115200);
    const termios fast = deviceSettings(*m_view);
    EXPECT_EQ(::cfgetospeed(&fast), speed_t {B115200});
    m_port.setBaudRate(BaudRate::Baud14400); // no B-constant: set as a free rate
    EXPECT_EQ(deviceRate(*m_view), 14400u);
    m_port.setCustomBaudRate(250000); // stored; used only with BaudRate::Custom
    EXPECT_EQ(deviceRate(*m_view), 14400u);
    m_port.setBaudRate(BaudRate::Custom);
    EXPECT_EQ(deviceRate(*m_view), 250000u);
    m_port.setBaudRate(BaudRate::Baud300);
    EXPECT_EQ(deviceRate(*m_view), 300u);
}

// Both CTS and RTS handshaking map onto the single CRTSCTS flag. Xon/Xoff out sets IXON alone, and
// Xon/Xoff in sets IXOFF alone.
TEST_F(PortSettingsTest, EachLineSettingChangedWhileOpenReachesTheDevice)
{
    const struct {
        const char* what;
        std::function<void(SerialPort&)> change;
        std::function<bool(const termios&)> holds;
    } cases[] = {
        {"parity check", [](SerialPort& p) { p.parity().setCheck(true); },
         [](const termios& t) { return (t.c_iflag & INPCK) && !(t.c_iflag & (IGNPAR | PARMRK)); }},
        {"two stop bits", [](SerialPort& p) { p.setStopBits(StopBits::Two); },
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {"CTS handshake", [](SerialPort& p) { p.flowControl().setOutCtsFlow(true); },
         [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        {"RTS handshake", [](SerialPort& p) { p.flowControl().setRtsControl(RtsControl::Handshake); },
         [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        {"Xon/Xoff out", [](SerialPort& p) { p.flowControl().setXonXoffOut(true); },
         [](const termios& t) { return (t.c_iflag & (IXON | IXOFF)) == IXON; }},
        {"Xon/Xoff in", [](SerialPort& p) { p.flowControl().setXonXoffIn(true); },
         [](const termios& t) { return (t.c_iflag & (IXON | IXOFF)) == IXOFF; }},
        {"Xon/Xoff characters",
         [](SerialPort& p) {
             p.flowControl().setXonChar('A');
             p.flowControl().setXoffChar('B');
         },
         [](const termios& t) { return t.c_cc[VSTART] == 'A' && t.c_cc[VSTOP] == 'B'; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialPort port;
        configureAsWindow(port);
        port.setPortName(m_peer.slavePath());
        port.open();
        // Each open applies the full window settings, which overwrite what the previous case left
        // on the device. The check proves the setting starts off.
        ASSERT_FALSE(c.holds(deviceSettings(*m_view)));
        c.change(port);
        EXPECT_TRUE(c.holds(deviceSettings(*m_view)));
        port.close();
        port.open(); // the settings survive closing and opening
        // The reopen applies the port's stored settings again, including the change.
        EXPECT_TRUE(c.holds(deviceSettings(*m_view)));
    }
}

// Every refused format throws while the port stays open, and the device keeps CS8 without parity.
TEST_F(PortSettingsTest, ACharacterFormatTheDeviceCannotCarryIsRefused)
{
    // A pseudo-terminal carries 8 bits without parity only; a device that
    // silently kept its own format would garble every byte.
    const struct {
        const char* what;
        std::function<void(SerialPort&)> change;
    } cases[] = {
        {"odd parity", [](SerialPort& p) { p.parity().setBits(Parity::Odd); }},
        {"even parity", [](SerialPort& p) { p.parity().setBits(Parity::Even); }},
        {"mark parity", [](SerialPort& p) { p.parity().setBits(Parity::Mark); }},
        {"space parity", [](SerialPort& p) { p.parity().setBits(Parity::Space); }},
        {"seven data bits", [](SerialPort& p) { p.setDataBits(DataBits::Seven); }},
        {"five data bits", [](SerialPort& p) { p.setDataBits(DataBits::Five); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialPort port;
        configureAsWindow(port);
        port.setPortName(m_peer.slavePath());
        port.open();
        try {
            c.change(port);
            FAIL() << "the device took a format it cannot carry";
        } catch (const SerialPortError& error) {
            EXPECT_EQ(error.message(), "SetCommState function failed (Error: 22)");
        }
        EXPECT_TRUE(port.isOpen()); // a failed change leaves the port open
        const termios line = deviceSettings(*m_view);
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB), tcflag_t {CS8});
    }
}

// After setFlowControl, the port's own group belongs to the port, not the free value. All of the
// free value's fields are applied at once: both Xon/Xoff directions and both characters.
TEST_F(PortSettingsTest, AssigningAGroupAppliesAllItsValues)
{
    m_port.open();
    FlowControlSettings flow; // a free value, belonging to no port
    flow.setXonXoffOut(true);
    flow.setXonXoffIn(true);
    flow.setXonChar('S');
    flow.setXoffChar('Q');
    EXPECT_EQ(flow.port(), nullptr);
    m_port.setFlowControl(flow);
    EXPECT_EQ(m_port.flowControl().port(), &m_port);
    const termios line = deviceSettings(*m_view);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), tcflag_t {IXON | IXOFF});
    EXPECT_EQ(line.c_cc[VSTART], 'S');
    EXPECT_EQ(line.c_cc[VSTOP], 'Q');
}

// Settings changed while closed reach the device only through open.
TEST_F(PortSettingsTest, ChangesWhileClosedAreStoredAndAppliedOnOpen)
{
    m_port.setBaudRate(BaudRate::Baud19200);
    m_port.setStopBits(StopBits::Two);
    m_port.open();
    const termios line = deviceSettings(*m_view);
    EXPECT_EQ(::cfgetospeed(&line), speed_t {B19200});
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
}

// Changing eventDelivery while closed is allowed. While open, a different value throws errorCode
// 14 and leaves the old value, while setting the same value is allowed.
TEST_F(PortSettingsTest, SyncMethodIsRefusedWhileOpenAndKeepsItsValue)
{
    m_port.setEventDelivery(EventDelivery::Direct); // closed: stored
    EXPECT_EQ(m_port.eventDelivery(), EventDelivery::Direct);
    m_port.setEventDelivery(EventDelivery::BlockingQueued);
    m_port.open();
    try {
        m_port.setEventDelivery(EventDelivery::Queued);
        FAIL() << "changed the sync method while open";
    } catch (const SerialPortError& error) {
        EXPECT_EQ(error.message(), "Cannot set property while connected");
        EXPECT_EQ(error.errorCode(), 14);
        EXPECT_EQ(error.systemErrorCode(), -1);
    }
    EXPECT_EQ(m_port.eventDelivery(), EventDelivery::BlockingQueued);
    EXPECT_NO_THROW(m_port.setEventDelivery(EventDelivery::BlockingQueued)); // the same value is no change
}

// Events, the trigger, timeouts and queue sizes are kept by the port itself. Only the c_cflag and
// c_iflag bits are compared before and after.
TEST_F(PortSettingsTest, EventsAndTriggersAreStoredWithoutTouchingTheDevice)
{
    m_port.open();
    const termios before = deviceSettings(*m_view);
    m_port.setEvents({SerialEvent::RxChar});
    m_port.setTriggersOnRxChar(false);
    m_port.timeouts().setWriteTotalConstant(500);
    m_port.queueSizes().setInputSize(4096);
    const termios after = deviceSettings(*m_view);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(m_port.events(), SerialEvents {SerialEvent::RxChar});
    EXPECT_FALSE(m_port.triggersOnRxChar());
    EXPECT_EQ(m_port.queueSizes().inputSize(), 4096);
}

} // namespace
