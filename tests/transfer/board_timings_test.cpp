// The product's connect deadline, waited out end to end: the window started
// without any setting gives a connection nobody answers 20 s, then fails it
// through the failed-connect path (ctest label board-timings).
#include "tests/transfer/window_fixture.h"

#include "loader/session_timings.h"
#include "net/tcp_connection.h"
#include "tests/net/loopback_peer.h"

#include <QElapsedTimer>

namespace {

// The window as the product starts it: the board's real figures.
class ProductTimingsWindowTest : public ::testing::Test, public WindowFixture {
public:
    ProductTimingsWindowTest() : WindowFixture(100) {}
};

} // namespace

TEST_F(ProductTimingsWindowTest, AConnectionNobodyAnswersIsGivenTwentySeconds)
{
    ReopenWindow();
    ASSERT_EQ(Window().tcpClient().connectTimeout(), 20000);

    UnansweringListener listener;
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
    QElapsedTimer clock;
    clock.start();
    Window().controls().connectButton->click();
    ExpectAttemptRow(Window());
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 25000));
    EXPECT_GE(clock.elapsed(), 20000 - 20);
    EXPECT_LT(clock.elapsed(), 20000 + 2500);
    EXPECT_EQ(Window().statusPanel(0)->text(),
              QStringLiteral("Falha ao conectar em 127.0.0.1:%1: sem resposta").arg(listener.port()));
    ExpectRow(Window(), NoLink);
    EXPECT_FALSE(Window().tcpClient().isActive());
    EXPECT_EQ(Window().tcpClient().connection()->handle(), InvalidSocket);
    EXPECT_TRUE(Boxes().empty());
}
