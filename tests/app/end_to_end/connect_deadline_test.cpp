// The product's connect deadline: the window started without any setting
// gives a connection nobody answers 20 s (ctest label board-timings).
//
// The attempt's own deadline, as its connection keeps it, is twenty seconds
// after its connect call, and the attempt is watched still under way, with
// that same deadline, for most of them: nothing else cuts it short. That an
// attempt then ends at that deadline, not before, through the failed-connect
// path and its message, network_address_test.cpp shows at shorter figures,
// where the deadline read the same way is the moment the attempt ends. So
// the twenty seconds are proven without a test waiting them all out.
#include "tests/app/end_to_end/board_window_fixture.h"

#include "loader/session_timings.h"
#include "net/tcp_connection.h"
#include "tests/net/loopback_peer.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window as the product starts it: the board's real figures.
class ProductTimingsWindowTest : public ::testing::Test, public WindowFixture {
public:
    ProductTimingsWindowTest() : WindowFixture(100) {}
};

bool AttemptUnderWay(MainWindow& window)
{
    return ReadLinks(window, [](SerialPort&, TcpClient& tcp) {
        return !tcp.isActive() && tcp.connection()->handle() != InvalidSocket;
    });
}

} // namespace

TEST_F(ProductTimingsWindowTest, AConnectionNobodyAnswersIsGivenTwentySeconds)
{
    ReopenWindow();
    ASSERT_EQ(WindowAccess(Window()).tcpClient().connectTimeout(), 20000);

    UnansweringListener listener;
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
    const auto clickedAt = Clock::now();
    Window().controls().connectButton->click();
    ExpectAttemptRow(Window());
    const auto deadline = AttemptDeadline(Window());
    ASSERT_TRUE(deadline.has_value());
    // Twenty seconds from the connect call, which came between the click and now.
    EXPECT_GE(*deadline, clickedAt + 20s);
    EXPECT_LE(*deadline, Clock::now() + 20s);

    // Thirteen seconds on: still under way, the same deadline ahead, nothing
    // said yet.
    const auto untilThirteen = std::chrono::duration_cast<std::chrono::milliseconds>(clickedAt + 13s - Clock::now());
    WaitUntil([] { return false; }, static_cast<int>(std::max<long long>(untilThirteen.count(), 0)));
    EXPECT_TRUE(AttemptUnderWay(Window()));
    ExpectAttemptRow(Window());
    EXPECT_EQ(AttemptDeadline(Window()), deadline);
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectando em 127.0.0.1:%1").arg(listener.port()));
    EXPECT_TRUE(Boxes().empty());
}
