// The session on a thread of its own: a click starts a command and returns at
// once, the window's own loop runs all through the erase and the write, and
// what the session reports reaches the window in order.
#include "tests/transfer/window_fixture.h"

#include <algorithm>

namespace {

bool Running(const MainWindow& window)
{
    const MainWindow::LinkState state = window.linkState();
    return state == MainWindow::LinkState::SerialBusy || state == MainWindow::LinkState::NetworkBusy;
}

} // namespace

TEST_P(WindowLinkTest, TheWindowGoesOnWhileTheSessionWrites)
{
    WriteFirstBursts(60);
    // Each burst answered 10 ms after it came: the write lasts over half a
    // second, so the window's timer sees its words even while the machine
    // is busy (a prompt board is written in less than one of its ticks).
    StartSim({"--erase-ms", "800", "--latency-ms", "10"});
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    ASSERT_TRUE(Window().controls().bank1UpdateButton->isEnabled());

    // What the status panel said, each change once, read by the window's own timer.
    int ticks = 0;
    QTimer tick;
    QStringList said;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QString status = Window().statusPanel(0)->text();
        if (said.isEmpty() || said.back() != status)
            said << status;
        ++ticks;
    });
    tick.start(5);
    // The window's ticks while the board erases (800 ms, then the pause after it).
    constexpr int TickMs = 20;
    WindowTicks erasing(TickMs, [&] { return Window().statusPanel(0)->text() == QStringLiteral("Apagando M1"); });

    Window().controls().bank1UpdateButton->click();
    // The click is over; the erase goes on without it.
    EXPECT_TRUE(Running(Window()));
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Apagando M1"));
    ASSERT_TRUE(WaitUntil([&] { return !Running(Window()); }, 20000));
    tick.stop();
    erasing.stop();

    EXPECT_EQ(LastBoxText(), QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA "));
    EXPECT_EQ(Sim().report().m1.lines, ImageRecords());
    // The erase alone lasts 800 ms, 40 ticks: the loop ran all through it.
    // A loop held by the session misses every one of them; on a busy machine
    // the window's process waits its turn now and then, and misses some.
    EXPECT_GE(erasing.count(), 800 / TickMs / 4) << "the window's loop was held up during the erase";
    EXPECT_GT(ticks, 30);

    // The status followed what was happening: erasing, then writing, then
    // the ending in place of both.
    const QString ending = QString::fromUtf8("M1 gravado. M1 tem a imagem inteira.");
    EXPECT_EQ(Window().statusPanel(0)->text(), ending);
    // Each step's words may last shorter than the timer's period: the first
    // of the write's is looked for.
    const qsizetype writing = std::find_if(said.cbegin(), said.cend(), [](const QString& status) {
                                  return status.startsWith(QStringLiteral("Gravando M1"));
                              }) - said.cbegin();
    ASSERT_LT(writing, said.size()) << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(said.front(), QStringLiteral("Apagando M1"));
    for (qsizetype k = writing; k < said.size(); ++k) {
        EXPECT_TRUE(said[k].startsWith(QStringLiteral("Gravando M1")) || said[k] == ending) << said[k].toStdString();
    }
}
