// A device that fails under the link's own read: the link ends there and
// keeps how, and the wait under way ends with it. Nothing is raised out of
// the port's event, where no wait could catch it and the front end would get
// a second, unexplained complaint beside the write's own ending.
#include "loader/serial_link.h"

#include "serial/serial_port.h"
#include "tests/serial/pty_peer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace loader;
using namespace std::chrono_literals;

namespace {

TEST(SerialLinkEnding, ADeviceThatFailsUnderAReadEndsTheLinkWithoutRaising)
{
    PtyPeer peer;
    SerialPort port;
    SerialLink link(port);
    link.open(peer.slavePath());
    ASSERT_TRUE(link.isOpen());
    // The event said three bytes were waiting; the adapter is pulled before
    // they are read, as happens between the driver's notice and the read.
    peer.send("(N)");
    peer.hangUp();
    ASSERT_TRUE(port.onRxChar);
    EXPECT_NO_THROW(port.onRxChar(&port, 3));

    EXPECT_FALSE(link.isOpen());
    ASSERT_TRUE(link.ending().has_value());
    EXPECT_EQ(link.ending()->kind, LinkEnd::DeviceGone);
    // A reply wait on the ended link ends at once (one that waited would run
    // to its deadline, far beyond half of it), and the next sending raises the
    // ending for the account.
    const auto start = Clock::now();
    EXPECT_FALSE(link.waitForReply(start + 20s).has_value());
    EXPECT_LT(Clock::now() - start, 10s);
    try {
        link.write("x");
        ADD_FAILURE() << "a write on the ended link went through";
    } catch (const LinkEndedError& ended) {
        EXPECT_EQ(ended.ending().kind, LinkEnd::DeviceGone);
    }
}

} // namespace
