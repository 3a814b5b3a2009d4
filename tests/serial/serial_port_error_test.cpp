// The error model and the device names, without a device.
#include "serial/serial_port_error.h"
#include "serial/serial_platform.h"

#include <gtest/gtest.h>

namespace {

// For each of the 24 codes, checks the plain text, the code itself and the absent system code
// (-1). It then checks that a system code of 16 is appended as " (Error: 16)", except for codes 4,
// 14 and 24, which drop it.
TEST(SerialPortErrorTest, EveryCodeCarriesItsTextAndTheSystemCodeWhenThereIsOne)
{
    const char* texts[] = {
        "Unable to open com port",
        "WriteFile function failed",
        "ReadFile function failed",
        "Invalid Async parameter",
        "PurgeComm function failed",
        "Unable to get async status",
        "SetCommState function failed",
        "SetCommTimeouts failed",
        "SetupComm function failed",
        "ClearCommError function failed",
        "GetCommModemStatus function failed",
        "EscapeCommFunction function failed",
        "TransmitCommChar function failed",
        "Cannot set property while connected",
        "EnumPorts function failed",
        "Failed to store settings",
        "Failed to load settings",
        "Link (un)registration failed",
        "Cannot change led state if ComPort is selected",
        "Cannot wait for event if event thread is created",
        "WaitForEvent method failed",
        "A component is linked to OnRxBuf event",
        "Registry error",
        "Port Not Open",
    };
    for (int code = 1; code <= 24; ++code) {
        SCOPED_TRACE(code);
        const SerialPortError plain(code);
        // texts is zero-based, so code 1 reads texts[0] and code 24 reads texts[23].
        EXPECT_STREQ(plain.what(), texts[code - 1]);
        EXPECT_EQ(plain.errorCode(), code);
        EXPECT_EQ(plain.systemErrorCode(), -1);

        const SerialPortError withSystem(code, 16);
        const bool neverCarries = code == 4 || code == 14 || code == 24;
        // For code 2, for example, the expected text is "WriteFile function failed (Error: 16)".
        const std::string expected = std::string(texts[code - 1]) + (neverCarries ? "" : " (Error: 16)");
        EXPECT_EQ(withSystem.message(), expected);
        EXPECT_EQ(withSystem.systemErrorCode(), neverCarries ? -1 : 16);
    }
}

// A system code of zero or below counts as none: no suffix, and systemErrorCode reports -1.
TEST(SerialPortErrorTest, ASystemCodeOfZeroOrLessAddsNothing)
{
    for (int system : {0, -1, -7}) {
        const SerialPortError error(1, system);
        EXPECT_EQ(error.message(), "Unable to open com port");
        EXPECT_EQ(error.systemErrorCode(), -1);
    }
}

TEST(SerialPortErrorTest, ThrownByItsNamedCode)
{
    try {
        // The named code OpenFailed must come out as numeric code 1 with system code 2 in the
        // text.
        throwSerialError(SerialErrorCode::OpenFailed, 2);
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const SerialPortError& error) {
        EXPECT_EQ(error.errorCode(), 1);
        EXPECT_EQ(error.message(), "Unable to open com port (Error: 2)");
    }
    try {
        throwSerialError(SerialErrorCode::PortNotOpen);
        FAIL();
    } catch (const Exception& error) { // caught through the program's error base
        EXPECT_EQ(error.message(), "Port Not Open");
    }
}

TEST(DevicePathTest, NamesMapOntoDevices)
{
    // A name of "COM" followed by a number of 1 or more maps to /dev/ttyS with that number minus
    // one (COM12 to ttyS11). Other names that are not already paths get "/dev/" prefixed as they
    // are. That includes COM0, a bare COM, trailing junk, lower case and numbers too large to
    // parse.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM10", "/dev/ttyS9"},
        {"COM12", "/dev/ttyS11"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM0", "/dev/COM0"}, // there is no port 0
        {"COM", "/dev/COM"},
        {"COM1x", "/dev/COM1x"},
        {"com1", "/dev/com1"}, // the rule is case-sensitive
        {"COM99999999999", "/dev/COM99999999999"},
    };
    // Streaming the name labels which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(SerialDevice::pathForPortName(c.name), c.path) << c.name;
}

} // namespace
