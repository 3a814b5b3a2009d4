// The line settings as the device holds them, read back through a second
// descriptor on the pseudo-terminal.
#include "serial/com_port.h"
#include "tests/serial/pty_peer.h"
#include "tests/serial/serial_fixture.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <functional>

namespace {

termios DeviceSettings(const TSlaveView& view)
{
    termios line {};
    EXPECT_EQ(::tcgetattr(view.Handle(), &line), 0);
    return line;
}

// The kernel's record, for a rate that has no B-constant.
struct TKernelTermios {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};

unsigned DeviceRate(const TSlaveView& view)
{
    TKernelTermios line {};
    EXPECT_EQ(::ioctl(view.Handle(), _IOR('T', 0x2A, TKernelTermios), &line), 0);
    return line.c_ospeed;
}

class PortSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FView = std::make_unique<TSlaveView>(FPeer.SlavePath());
        ConfigureAsWindow(FPort);
        FPort.SetPort(FPeer.SlavePath());
    }

    TPtyPeer FPeer;
    std::unique_ptr<TSlaveView> FView;  // opened before the port takes the device
    TComPort FPort;
};

TEST_F(PortSettingsTest, WindowSettingsReachTheDevice)
{
    FPort.OpenPort();
    const termios line = DeviceSettings(*FView);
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
    EXPECT_EQ(FPort.WriteText(all), 256);
    EXPECT_EQ(FPeer.Receive(256, 1000), all);
}

TEST_F(PortSettingsTest, BitRateChangesWhileOpenApplyAtOnce)
{
    FPort.OpenPort();
    FPort.SetBaudRate(br115200);
    const termios fast = DeviceSettings(*FView);
    EXPECT_EQ(::cfgetospeed(&fast), speed_t {B115200});
    FPort.SetBaudRate(br14400);  // no B-constant: set as a free rate
    EXPECT_EQ(DeviceRate(*FView), 14400u);
    FPort.SetCustomBaudRate(250000);  // stored; used only with brCustom
    EXPECT_EQ(DeviceRate(*FView), 14400u);
    FPort.SetBaudRate(brCustom);
    EXPECT_EQ(DeviceRate(*FView), 250000u);
    FPort.SetBaudRate(br300);
    EXPECT_EQ(DeviceRate(*FView), 300u);
}

TEST_F(PortSettingsTest, EachLineSettingChangedWhileOpenReachesTheDevice)
{
    const struct {
        const char* what;
        std::function<void(TComPort&)> change;
        std::function<bool(const termios&)> holds;
    } cases[] = {
        {"parity check", [](TComPort& p) { p.Parity().SetCheck(true); },
         [](const termios& t) { return (t.c_iflag & INPCK) && !(t.c_iflag & (IGNPAR | PARMRK)); }},
        {"two stop bits", [](TComPort& p) { p.SetStopBits(sbTwoStopBits); },
         [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        {"CTS handshake", [](TComPort& p) { p.FlowControl().SetOutCTSFlow(true); },
         [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        {"RTS handshake", [](TComPort& p) { p.FlowControl().SetControlRTS(rtsHandshake); },
         [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        {"Xon/Xoff out", [](TComPort& p) { p.FlowControl().SetXonXoffOut(true); },
         [](const termios& t) { return (t.c_iflag & (IXON | IXOFF)) == IXON; }},
        {"Xon/Xoff in", [](TComPort& p) { p.FlowControl().SetXonXoffIn(true); },
         [](const termios& t) { return (t.c_iflag & (IXON | IXOFF)) == IXOFF; }},
        {"Xon/Xoff characters", [](TComPort& p) { p.FlowControl().SetXonChar('A'); p.FlowControl().SetXoffChar('B'); },
         [](const termios& t) { return t.c_cc[VSTART] == 'A' && t.c_cc[VSTOP] == 'B'; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TComPort port;
        ConfigureAsWindow(port);
        port.SetPort(FPeer.SlavePath());
        port.OpenPort();
        ASSERT_FALSE(c.holds(DeviceSettings(*FView)));
        c.change(port);
        EXPECT_TRUE(c.holds(DeviceSettings(*FView)));
        port.ClosePort();
        port.OpenPort();  // the settings survive closing and opening
        EXPECT_TRUE(c.holds(DeviceSettings(*FView)));
    }
}

TEST_F(PortSettingsTest, ACharacterFormatTheDeviceCannotCarryIsRefused)
{
    // A pseudo-terminal carries 8 bits without parity only; a device that
    // silently kept its own format would garble every byte.
    const struct {
        const char* what;
        std::function<void(TComPort&)> change;
    } cases[] = {
        {"odd parity", [](TComPort& p) { p.Parity().SetBits(prOdd); }},
        {"even parity", [](TComPort& p) { p.Parity().SetBits(prEven); }},
        {"mark parity", [](TComPort& p) { p.Parity().SetBits(prMark); }},
        {"space parity", [](TComPort& p) { p.Parity().SetBits(prSpace); }},
        {"seven data bits", [](TComPort& p) { p.SetDataBits(dbSeven); }},
        {"five data bits", [](TComPort& p) { p.SetDataBits(dbFive); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TComPort port;
        ConfigureAsWindow(port);
        port.SetPort(FPeer.SlavePath());
        port.OpenPort();
        try {
            c.change(port);
            FAIL() << "the device took a format it cannot carry";
        } catch (const EComPort& error) {
            EXPECT_EQ(error.message(), "SetCommState function failed (Error: 22)");
        }
        EXPECT_TRUE(port.Connected());  // a failed change leaves the port open
        const termios line = DeviceSettings(*FView);
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB), tcflag_t {CS8});
    }
}

TEST_F(PortSettingsTest, AssigningAGroupAppliesAllItsValues)
{
    FPort.OpenPort();
    TComFlowControl flow;  // a free value, belonging to no port
    flow.SetXonXoffOut(true);
    flow.SetXonXoffIn(true);
    flow.SetXonChar('S');
    flow.SetXoffChar('Q');
    EXPECT_EQ(flow.ComPort(), nullptr);
    FPort.SetFlowControl(flow);
    EXPECT_EQ(FPort.FlowControl().ComPort(), &FPort);
    const termios line = DeviceSettings(*FView);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), tcflag_t {IXON | IXOFF});
    EXPECT_EQ(line.c_cc[VSTART], 'S');
    EXPECT_EQ(line.c_cc[VSTOP], 'Q');
}

TEST_F(PortSettingsTest, ChangesWhileClosedAreStoredAndAppliedOnOpen)
{
    FPort.SetBaudRate(br19200);
    FPort.SetStopBits(sbTwoStopBits);
    FPort.OpenPort();
    const termios line = DeviceSettings(*FView);
    EXPECT_EQ(::cfgetospeed(&line), speed_t {B19200});
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
}

TEST_F(PortSettingsTest, SyncMethodIsRefusedWhileOpenAndKeepsItsValue)
{
    FPort.SetSyncMethod(smNone);  // closed: stored
    EXPECT_EQ(FPort.SyncMethod(), smNone);
    FPort.SetSyncMethod(smThreadSync);
    FPort.OpenPort();
    try {
        FPort.SetSyncMethod(smWindowSync);
        FAIL() << "changed the sync method while open";
    } catch (const EComPort& error) {
        EXPECT_EQ(error.message(), "Cannot set property while connected");
        EXPECT_EQ(error.ErrorCode(), 14);
        EXPECT_EQ(error.SystemErrorCode(), -1);
    }
    EXPECT_EQ(FPort.SyncMethod(), smThreadSync);
    EXPECT_NO_THROW(FPort.SetSyncMethod(smThreadSync));  // the same value is no change
}

TEST_F(PortSettingsTest, EventsAndTriggersAreStoredWithoutTouchingTheDevice)
{
    FPort.OpenPort();
    const termios before = DeviceSettings(*FView);
    FPort.SetEvents({evRxChar});
    FPort.SetTriggersOnRxChar(false);
    FPort.Timeouts().SetWriteTotalConstant(500);
    FPort.Buffer().SetInputSize(4096);
    const termios after = DeviceSettings(*FView);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(FPort.Events(), TComEvents {evRxChar});
    EXPECT_FALSE(FPort.TriggersOnRxChar());
    EXPECT_EQ(FPort.Buffer().InputSize(), 4096);
}

} // namespace
