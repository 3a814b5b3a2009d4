// A board that drops, refuses, garbles or loses replies, or goes away: the
// updater repeats what it may, gives up when it must, and always says which.
#include "data/project_version.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

const QString Concluida = QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ");
const QString Incompleta = QString::fromUtf8("TRANSFERÊNCIA INCOMPLETA ");

// Probe, erase bank 1 and answer Yes: the whole update as the operator does it.
void UpdateBank1(MainWindow& window)
{
    RunCommand(window, window.controls().probeButton);
    window.controls().bank1UpdateButton->setEnabled(true);
    RunCommand(window, window.controls().bank1UpdateButton);
}

void ExpectComplete(const SimBank& bank, const std::vector<std::string>& image)
{
    EXPECT_EQ(bank.lines, image);
    EXPECT_TRUE(bank.eofReceived);
}

double ProcessCpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

// Faults that both links must survive the same way.
class FaultTest : public WindowLinkTest {};

TEST_P(FaultTest, ABoardThatAlwaysAsksAgainIsGivenUpOn)
{
    StartSim({"--resend-every", "1"});
    OpenLink(GetParam());
    const StatusRecord status(Window().statusPanel(0));
    UpdateBank1(Window());
    EXPECT_EQ(LastBoxText(), Incompleta);
    EXPECT_EQ(Boxes().back().kind, MessageBoxes::Kind::Error);
    const SimReport report = Sim().report();
    // The first sending and a hundred repeats in a row. A busy computer may
    // time the first "(S)" slow and take a prompt one after it for too
    // early: the write then lets the line fall quiet (the window says so)
    // and sends the burst once more.
    ASSERT_GE(status.count(QStringLiteral("Apagando M1")), 1) << "the record sees no status";
    const long tripsBack = status.count(QStringLiteral("Gravando M1: aguardando a linha silenciar"));
    EXPECT_EQ(report.m1.sends(1), 101 + tripsBack) << status.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(report.m1.sends(17), 0);
    std::printf("trips back for a reply that looked too early: %ld\n", tripsBack);
}

TEST_P(FaultTest, ErrorRepliesToBurstsAreShownInTheErrorsCounter)
{
    WriteFirstBursts(60);
    StartSim({"--wrong-ack-every", "20", "--wrong-ack", "(R)"});
    OpenLink(GetParam());
    UpdateBank1(Window());
    EXPECT_EQ(LastBoxText(), Concluida);
    EXPECT_GE(Window().controls().errorsValue->text().toInt(), 3);
    ExpectComplete(Sim().report().m1, ImageRecords());
}

TEST_P(FaultTest, AnErrorReplyToAProbeAnswersNothing)
{
    StartSim({"--reply-to-commands", "(R)"});
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    EXPECT_EQ(Window().statusPanel(0)->text(), NoAnswerStatus);
    EXPECT_EQ(Window().controls().errorsValue->text(), QStringLiteral("0"));
    EXPECT_FALSE(Window().controls().bank1UpdateButton->isEnabled());
    EXPECT_TRUE(Boxes().empty());
}

TEST_P(FaultTest, AnOldLoaderIsRefusedAndBank2StaysOff)
{
    StartSim({"--old-loader", "I"});
    OpenLink(GetParam());
    Window().controls().bank2UpdateButton->setEnabled(true);
    RunCommand(Window(), Window().controls().probeButton);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, MessageBoxes::Kind::Plain);
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("Monitor Versão Não Válida !!"));
    EXPECT_FALSE(Window().controls().bank2UpdateButton->isEnabled());
}

TEST_P(FaultTest, ASilentBoardIsWaitedForWithoutBurningTheProcessor)
{
    StartSim({"--mute"});
    OpenLink(GetParam());
    const double before = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunCommand(Window(), Window().controls().probeButton); // waits out the probe's wait
    const double used = ProcessCpuSeconds() - before;
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, loader::SessionTimings {}.scaled(UsualTimingsPercent).probeWait.count() - 10);
    // A quarter of the wait: a wait that spins takes all of it.
    EXPECT_LT(used, 0.25 * static_cast<double>(waited) / 1000) << "the reply wait spins";
    EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware"));
    EXPECT_TRUE(Boxes().empty());
    // The technician is told the board did not answer.
    EXPECT_EQ(Window().statusPanel(0)->text(), NoAnswerStatus);
}

TEST_P(FaultTest, ABoardThatHangsUpMidTransferIsReportedAndAFreshLinkWorks)
{
    WriteFirstBursts(60);
    StartSim({"--hangup-after", "40"});
    OpenLink(GetParam());
    UpdateBank1(Window());
    // The verdict says the bank was not written, whatever else the link's failure shows.
    const auto boxes = Boxes();
    const auto verdict
        = std::find_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.text == Incompleta; });
    EXPECT_NE(verdict, boxes.end());
    for (const auto& box : boxes)
        EXPECT_NE(box.text, Concluida);
    EXPECT_FALSE(StopSim().m1.eofReceived);

    // The operator closes what is left of the link and links to the board again
    // (a serial port whose device went away has closed itself).
    if (GetParam() == Link::Serial && WindowAccess(Window()).serialPort().isOpen())
        CloseLink(Link::Serial);
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
    EXPECT_FALSE(WindowAccess(Window()).tcpClient().isActive());
    EXPECT_TRUE(Window().controls().openSerialButton->isEnabled());
    EXPECT_TRUE(Window().controls().connectButton->isEnabled());
    MessageBoxes::clearShownBoxes();
    StartSim();
    OpenLink(GetParam());
    UpdateBank1(Window());
    EXPECT_EQ(LastBoxText(), Concluida);
    ExpectComplete(Sim().report().m1, ImageRecords());
}

TEST_P(FaultTest, RepliesSplitAndWrappedInNoiseAreReadWhole)
{
    StartSim({"--split-replies", "--noise"});
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
    EXPECT_EQ(Window().controls().bank2VersionLabel->text(), QStringLiteral("Firmware Vr.: 3.4"));
    EXPECT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, FaultTest, ::testing::Values(Link::Serial, Link::Network), linkParamName);

// What the operator can do while a bank is being written.
TEST_F(WindowTest, ProbingDuringAWriteDoesNothingAndTheGaugeMoves)
{
    StartSim();
    OpenLink(Link::Serial);
    int gaugeMidway = -1;
    // Once the gauge has moved (the gauge and the record counter are
    // separate reports): the action looks again every 10 ms until then.
    DuringTheWrite([&] {
        if (Window().controls().progressGauge->progress() == 0) {
            RunItAgainAfter(10);
            return;
        }
        gaugeMidway = Window().controls().progressGauge->progress();
        Window().controls().probeButton->click(); // a second command in the middle of the write
    });
    UpdateBank1(Window());
    EXPECT_EQ(LastBoxText(), Concluida);
    EXPECT_GT(gaugeMidway, 0);
    EXPECT_LT(gaugeMidway, 100);
    const SimReport report = Sim().report();
    EXPECT_EQ(report.probes, 1);
    ExpectComplete(report.m1, ImageRecords());
}

// The link's own button during a write asks as closing the window does, Enter
// keeping the write going; a stop the technician confirms ends as every
// incomplete write does, worded as theirs, with what the bank now holds.
TEST_P(FaultTest, TheLinkButtonDuringAWriteAsksFirst)
{
    const QString question = QString::fromUtf8(
        "Uma gravação em M1 está em andamento: fechar a ligação agora a interrompe e deixa M1 gravado só em parte. "
        "Interromper a gravação e fechar a ligação?");
    WriteFirstBursts(60);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Yes" : "No");
        MessageBoxes::clearShownBoxes();
        // Each reply 10 ms after its burst: the write lasts well past the click.
        StartSim({"--latency-ms", "10"});
        OpenLink(GetParam());
        QPushButton* linkButton
            = GetParam() == Link::Serial ? Window().controls().openSerialButton : Window().controls().connectButton;
        DuringTheWrite([linkButton] { linkButton->click(); });
        const auto startTheTimer = OnBox;
        OnBox = [&](QMessageBox& box) {
            startTheTimer(box);
            AnswerYes = box.text() != question || stop;
        };
        UpdateBank1(Window());

        const auto boxes = Boxes();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].kind, MessageBoxes::Kind::Confirmation);
        EXPECT_EQ(boxes[1].text, question);
        EXPECT_EQ(boxes[1].defaultButton, QStringLiteral("&No"));
        if (stop) {
            EXPECT_EQ(Window().linkState(), MainWindow::LinkState::Closed);
            ASSERT_EQ(boxes.size(), 3u);
            EXPECT_EQ(boxes[2].text, Incompleta);
            EXPECT_TRUE(
                boxes[2].details.startsWith(QString::fromUtf8("O técnico interrompeu a gravação de M1 no registro ")))
                << boxes[2].details.toStdString();
            const QString notice = Window().controls().endingNotice->text();
            EXPECT_TRUE(notice.startsWith(QString::fromUtf8("O técnico interrompeu a gravação de M1 no registro ")))
                << notice.toStdString();
            EXPECT_TRUE(notice.contains(QString::fromUtf8("M1 tem só parte da imagem."))) << notice.toStdString();
            EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware: incompleto"));
            EXPECT_FALSE(Sim().report().m1.eofReceived);
        } else {
            EXPECT_EQ(LastBoxText(), Concluida);
            ExpectComplete(Sim().report().m1, ImageRecords());
            CloseLink(GetParam());
        }
        StopSim();
    }
}

// Closing the window during a write asks first, saying what the bank is left
// holding: "No" lets the write finish, "Yes" stops it and closes without a verdict.
TEST_F(WindowTest, ClosingTheWindowDuringAWriteAsksFirst)
{
    const QString question = QString::fromUtf8("Uma gravação em M1 está em andamento: fechar agora a interrompe e "
                                               "deixa M1 gravado só em parte. Interromper a gravação e fechar?");
    WriteFirstBursts(60);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Yes" : "No");
        MessageBoxes::clearShownBoxes();
        // Each reply 10 ms after its burst: the write lasts well past the click.
        StartSim({"--latency-ms", "10"});
        OpenLink(Link::Serial);
        bool closed = false;
        DuringTheWrite([&] { closed = Window().close(); });
        const auto startTheTimer = OnBox;
        OnBox = [&](QMessageBox& box) {
            startTheTimer(box);
            AnswerYes = box.text() != question || stop;
        };
        UpdateBank1(Window());

        const auto boxes = Boxes();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].kind, MessageBoxes::Kind::Confirmation);
        EXPECT_EQ(boxes[1].text, question);
        EXPECT_EQ(boxes[1].defaultButton, QStringLiteral("&No")); // Enter keeps the write going
        EXPECT_EQ(closed, stop);
        if (stop) {
            EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
            EXPECT_EQ(boxes.size(), 2u); // no verdict after the window closed
            EXPECT_FALSE(Sim().report().m1.eofReceived);
        } else {
            EXPECT_TRUE(Window().isVisible());
            EXPECT_EQ(LastBoxText(), Concluida);
            ExpectComplete(Sim().report().m1, ImageRecords());
            CloseLink(Link::Serial);
            StopSim();
        }
    }
}

// A board that answers nothing: the window's waits are a twentieth of the
// board's figures (the loader's tests prove the figures themselves).
class SilentBoardWindowTest : public ::testing::Test, public WindowFixture {
public:
    SilentBoardWindowTest() : WindowFixture(5) {}
};

TEST_F(SilentBoardWindowTest, AnEraseWithoutAnswerSaysTheBankMayBeErased)
{
    StartSim({"--mute"});
    OpenLink(Link::Network);
    Window().controls().bank2UpdateButton->setEnabled(true);
    RunCommand(Window(), Window().controls().bank2UpdateButton); // waits the whole erase wait
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, MessageBoxes::Kind::Error);
    EXPECT_EQ(Boxes()[0].text,
              QString::fromUtf8("Sem resposta ao apagar M2. O banco pode estar apagado: repita a atualização."));
    // Beside the erase's own status, what the bank may hold and what to do.
    EXPECT_EQ(Window().statusPanel(0)->text(),
              QString::fromUtf8("Sem resposta ao apagar M2. M2 pode estar apagado. Repita a gravação."));
    EXPECT_EQ(Window().controls().bank2VersionLabel->text(), QStringLiteral("Firmware: talvez apagado"));
}

// While the board takes its time to erase, the window keeps painting and
// answering: its thread never waits on the session. Counted in the window's
// own ticks from the click until the erase's question opens: a window held
// up through the erase misses every tick of it, while a busy machine delays
// some (a late timer fires once, not once per interval it missed).
TEST_P(FaultTest, TheWindowStaysAliveWhileTheBoardErases)
{
    constexpr int EraseMs = 1000;
    constexpr int TickMs = 20;
    StartSim({"--erase-ms", std::to_string(EraseMs)});
    OpenLink(GetParam());
    AnswerYes = false;
    QElapsedTimer clock;
    clock.start();
    WindowTicks ticks(TickMs);
    qint64 questionAt = -1;
    OnBox = [&](QMessageBox&) {
        ticks.stop();
        questionAt = clock.elapsed();
    };
    Window().controls().bank1UpdateButton->setEnabled(true);
    RunCommand(Window(), Window().controls().bank1UpdateButton); // the erase, the pause after it, the question
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_GE(questionAt, EraseMs);
    // The erase alone is worth 50 ticks; a window that answers once every
    // 80 ms on average still sees a quarter of them, one held up sees none.
    const int eraseTicks = EraseMs / TickMs;
    EXPECT_GE(ticks.count(), eraseTicks / 4) << "the window's thread ran " << ticks.count() << " of its " << TickMs
                                             << " ms ticks in the " << questionAt << " ms before the erase's question";
    std::printf("ticks of a %d ms timer in the %lld ms before the erase's question: %d\n", TickMs,
                static_cast<long long>(questionAt), ticks.count());
}
