// A board that drops, refuses, garbles or loses replies, or goes away: the
// updater repeats what it may, gives up when it must, and always says which.
#include "tests/transfer/window_fixture.h"

#include <algorithm>
#include <ctime>

namespace {

const QString Concluida = QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ");
const QString Incompleta = QString::fromUtf8("TRANSFERÊNCIA INCOMPLETA ");

// Probe, erase bank 1 and answer Yes: the whole update as the operator does it.
void UpdateBank1(TForm1& form)
{
    form.Button2->click();
    form.Button3->setEnabled(true);
    form.Button3->click();
}

void ExpectComplete(const SimBank& bank)
{
    const auto image = WindowFixture::ImageRecords();
    EXPECT_EQ(bank.lines, image);
    EXPECT_TRUE(bank.eofReceived);
}

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

// Faults that both links must survive the same way.
class FaultTest : public WindowLinkTest {};

TEST_P(FaultTest, ABurstWithoutReplyIsSentAgainAndTheWriteCompletes)
{
    StartSim({"--drop-every", "400"});
    OpenLink(GetParam());
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Concluida);
    const SimReport report = Sim().Report();
    ExpectComplete(report.m1);
    int extraSends = 0;
    for (int sends : report.m1.lineSends)
        extraSends += sends - 1;
    EXPECT_EQ(extraSends, 16); // exactly the one burst, once more
}

TEST_P(FaultTest, ABurstTheBoardAsksForAgainIsSentAgain)
{
    StartSim({"--resend-every", "97"});
    OpenLink(GetParam());
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Concluida);
    const SimReport report = Sim().Report();
    ExpectComplete(report.m1);
    EXPECT_GE(report.m1.burstsAskedAgain, 6);
}

TEST_P(FaultTest, ABoardThatAlwaysAsksAgainIsGivenUpOn)
{
    StartSim({"--resend-every", "1"});
    OpenLink(GetParam());
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Incompleta);
    EXPECT_EQ(Boxes().back().kind, MessageBoxes::Kind::Error);
    const SimReport report = Sim().Report();
    EXPECT_EQ(report.m1.Sends(1), 100);
    EXPECT_EQ(report.m1.Sends(17), 0);
}

TEST_P(FaultTest, AnErrorReplyToACommandIsCounted)
{
    StartSim({"--reply-to-commands", "(R)"});
    OpenLink(GetParam());
    Form().Button2->click();
    EXPECT_EQ(Form().Label8->text(), QStringLiteral("1"));
    Form().Button2->click();
    EXPECT_EQ(Form().Label8->text(), QStringLiteral("2"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_P(FaultTest, AnOldLoaderIsRefusedAndBank2StaysOff)
{
    StartSim({"--old-loader", "I"});
    OpenLink(GetParam());
    Form().Button4->setEnabled(true);
    Form().Button2->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, MessageBoxes::Kind::Plain);
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
    EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("Monitor Versão Não Válida !!"));
    EXPECT_FALSE(Form().Button4->isEnabled());
}

TEST_P(FaultTest, ASilentBoardIsWaitedForWithoutBurningTheProcessor)
{
    StartSim({"--mute"});
    OpenLink(GetParam());
    const double before = ProcessCpuSeconds();
    Form().Button2->click(); // waits its full second
    const double used = ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.25) << "the reply wait spins";
    EXPECT_EQ(Form().Label9->text(), QStringLiteral("Firmware"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_P(FaultTest, ABoardThatHangsUpMidTransferIsReportedAndAFreshLinkWorks)
{
    StartSim({"--hangup-after", "40"});
    OpenLink(GetParam());
    UpdateBank1(Form());
    // The verdict says the bank was not written, whatever else the link's failure shows.
    const auto boxes = Boxes();
    const auto verdict = std::find_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.text == Incompleta; });
    EXPECT_NE(verdict, boxes.end());
    for (const auto& box : boxes)
        EXPECT_NE(box.text, Concluida);
    EXPECT_FALSE(StopSim().m1.eofReceived);

    // The operator closes what is left of the link and links to the board again
    // (a serial port whose device went away has closed itself).
    if (GetParam() == Link::Serial && Form().ComPort1->isOpen())
        CloseLink(Link::Serial);
    EXPECT_FALSE(Form().ComPort1->isOpen());
    EXPECT_FALSE(Form().ClientSocket1->Active());
    EXPECT_TRUE(Form().BitBtn1->isEnabled());
    EXPECT_TRUE(Form().BitBtn2->isEnabled());
    MessageBoxes::ClearShownBoxes();
    StartSim();
    OpenLink(GetParam());
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Concluida);
    ExpectComplete(Sim().Report().m1);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, FaultTest, ::testing::Values(Link::Serial, Link::Network), LinkName);

TEST_F(WindowTest, AReplySplitOverTwoSegmentsIsTakenAsItsFirstPiece)
{
    // Over the network a reply is whatever has arrived when the wait sees data:
    // here "(%FB5", the first half of the version reply.
    StartSim({"--split-replies"});
    OpenLink(Link::Network);
    Form().Button2->click();
    EXPECT_EQ(Form().Label9->text(), QStringLiteral("Firmware Vr.: 5."));
    EXPECT_EQ(Form().Label12->text(), QStringLiteral("Firmware Vr.: ."));
    EXPECT_TRUE(Form().Button3->isEnabled());
}

TEST_F(WindowTest, AReplySplitOnTheSerialLineIsAssembledWhole)
{
    StartSim({"--split-replies", "--noise"});
    OpenLink(Link::Serial);
    Form().Button2->click();
    EXPECT_EQ(Form().Label9->text(), QStringLiteral("Firmware Vr.: 5.6"));
    EXPECT_EQ(Form().Label12->text(), QStringLiteral("Firmware Vr.: 3.4"));
}

// The slow ones: each lets a real 2.5 s reply time-out run out ten times.
TEST_F(WindowTest, NoReplyAfterTheFirstRecordGivesUpAfterTenSendings)
{
    StartSim({"--silent-after", "1"});
    OpenLink(Link::Serial);
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Incompleta);
    const SimReport report = Sim().Report();
    EXPECT_EQ(report.m1.Sends(0), 1);
    for (int line = 1; line <= 16; ++line)
        EXPECT_EQ(report.m1.Sends(static_cast<std::size_t>(line)), 10) << "line " << line;
    for (std::size_t line = 17; line < 10420; ++line)
        ASSERT_EQ(report.m1.Sends(line), 0) << "line " << line;
}

TEST_F(WindowTest, AnAcknowledgementOnTheTenthSendingIsAccepted)
{
    // The first burst's first nine sendings go unanswered; the tenth is acknowledged.
    StartSim({"--silent-after", "1", "--silent-for", "9"});
    OpenLink(Link::Network);
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Concluida);
    const SimReport report = Sim().Report();
    EXPECT_EQ(report.m1.Sends(16), 10);
    EXPECT_EQ(report.m1.Sends(17), 1);
    ExpectComplete(report.m1);
}

TEST_F(WindowTest, AnAddressRecordNeverAcknowledgedEndsTheWrite)
{
    // Line 0 and the 253 bursts of the first segment are acknowledged; the
    // address record of the second segment never is.
    StartSim({"--silent-after", "254"});
    OpenLink(Link::Network);
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Incompleta);
    const SimReport report = Sim().Report();
    EXPECT_EQ(report.m1.Sends(4048), 1);
    EXPECT_EQ(report.m1.Sends(4049), 10);
    EXPECT_EQ(report.m1.Sends(4050), 0);
}

// What the operator can do while a bank is being written.
TEST_F(WindowTest, ProbingDuringAWriteDoesNothingAndTheGaugeMoves)
{
    StartSim();
    OpenLink(Link::Serial);
    int gaugeMidway = -1;
    DuringTheWrite([&] {
        gaugeMidway = Form().Gauge1->Progress();
        Form().Button2->click(); // a second command in the middle of the write
    });
    UpdateBank1(Form());
    EXPECT_EQ(LastBoxText(), Concluida);
    EXPECT_GT(gaugeMidway, 0);
    EXPECT_LT(gaugeMidway, 100);
    const SimReport report = Sim().Report();
    EXPECT_EQ(report.probes, 1);
    ExpectComplete(report.m1);
}

TEST_F(WindowTest, ClosingTheSerialPortDuringAWriteEndsItIncomplete)
{
    StartSim();
    OpenLink(Link::Serial);
    DuringTheWrite([&] { Form().BitBtn1->click(); });
    UpdateBank1(Form());
    EXPECT_FALSE(Form().ComPort1->isOpen());
    EXPECT_EQ(LastBoxText(), Incompleta);
    EXPECT_FALSE(Sim().Report().m1.eofReceived);
}

TEST_F(WindowTest, ClosingTheWindowDuringAWriteEndsItQuietly)
{
    StartSim();
    OpenLink(Link::Serial);
    DuringTheWrite([&] { Form().close(); });
    UpdateBank1(Form());
    EXPECT_FALSE(Form().ComPort1->isOpen());
    ASSERT_EQ(Boxes().size(), 1u); // the question only: no verdict after the window closed
    EXPECT_FALSE(Sim().Report().m1.eofReceived);
}
