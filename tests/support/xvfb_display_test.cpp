// The private X server the window's tests and the start-up benchmark use:
// servers started at the same moment each get a display of their own that
// accepts clients, a start that fails is made again and says why, and a
// stopped server is gone with its display.
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether the display's local socket takes a connection, as an X client's would.
bool acceptsClients(const std::string& name)
{
    const std::string path = "/tmp/.X11-unix/X" + name.substr(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

#define SKIP_WITHOUT_XVFB()                                                                                            \
    if (XvfbDisplay::program().empty())                                                                                \
    GTEST_SKIP() << "needs Xvfb (Debian package xvfb)"

// Started together from threads of one process, as tests started together by
// ctest are from processes: every server gets its own display, ready when the
// constructor returns, and ends with stop().
TEST(XvfbDisplay, ServersStartedTogetherEachGetADisplayOfTheirOwn)
{
    SKIP_WITHOUT_XVFB();
    constexpr int Together = 6;
    std::vector<std::future<std::unique_ptr<XvfbDisplay>>> starting;
    for (int i = 0; i < Together; ++i)
        starting.push_back(std::async(std::launch::async, [] {
            XvfbDisplay::Options options;
            options.screen = "640x480x24";
            return std::make_unique<XvfbDisplay>(options);
        }));
    std::vector<std::unique_ptr<XvfbDisplay>> displays;
    for (auto& start : starting)
        ASSERT_NO_THROW(displays.push_back(start.get()));

    std::set<std::string> names;
    for (const auto& display : displays) {
        names.insert(display->name());
        EXPECT_TRUE(acceptsClients(display->name())) << display->name() << " takes no client";
        std::printf("%s after %d start(s)\n", display->name().c_str(), display->startsMade());
    }
    EXPECT_EQ(names.size(), displays.size()) << "two servers on one display";

    for (const auto& display : displays) {
        const pid_t pid = display->pid();
        const std::string name = display->name();
        display->stop();
        EXPECT_FALSE(acceptsClients(name)) << name << " still takes clients after stop()";
        EXPECT_NE(::kill(pid, 0), 0) << "Xvfb " << pid << " is still there after stop()";
    }
}

// A server that cannot start is started again, as many times as asked, and
// the failure says what Xvfb said each time.
TEST(XvfbDisplay, AFailedStartIsMadeAgainAndSaysWhy)
{
    SKIP_WITHOUT_XVFB();
    XvfbDisplay::Options options;
    options.extraArguments = {"-no-such-option"};
    options.starts = 2;
    try {
        XvfbDisplay display(options);
        FAIL() << "Xvfb started on " << display.name() << " with an option it does not know";
    } catch (const std::runtime_error& failure) {
        const std::string said = failure.what();
        EXPECT_NE(said.find("in 2 starts"), std::string::npos) << said;
        EXPECT_NE(said.find("start 1: Xvfb ended (exit"), std::string::npos) << said;
        EXPECT_NE(said.find("start 2: Xvfb ended (exit"), std::string::npos) << said;
        EXPECT_NE(said.find("-no-such-option"), std::string::npos) << "Xvfb's own words are missing: " << said;
    }
}

} // namespace
