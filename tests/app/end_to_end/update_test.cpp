// The whole job over either link: probe the board, erase a bank, write the image.
#include "tests/app/end_to_end/board_window_fixture.h"

namespace {

const QString Concluida = QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ");

// Every record of the image went into the bank, in order, and once unless the
// write let the line fall quiet (the window says so). A busy computer may
// time one answer slow and take a prompt one after it for too early: the
// write then sends again from its last certain point, once per quiet. Or it
// may read a reply past its wait: at the certain point the burst then goes
// again, up to its limit of sendings, and once the board takes it the line
// falls quiet before the write moves on.
void ExpectBankHoldsTheImage(const SimBank& bank, const std::vector<std::string>& image, long quiets)
{
    ASSERT_EQ(bank.lines.size(), image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(bank.lines[i], image[i]) << "line " << i;
        if (quiets == 0)
            ASSERT_EQ(bank.sends(i), 1) << "line " << i;
        else
            ASSERT_TRUE(bank.sends(i) >= 1 && bank.sends(i) <= 1 + quiets * (loader::MaxBurstSendings - 1))
                << "line " << i << " sent " << bank.sends(i) << " times in a write that fell quiet " << quiets
                << " times";
    }
    EXPECT_TRUE(bank.eofReceived);
    EXPECT_EQ(bank.badRecords, 0);
    EXPECT_EQ(bank.burstsAcked, 651);
}

} // namespace

TEST_P(WindowLinkTest, ProbeShowsBothBankVersionsAndEnablesTheBanks)
{
    StartSim();
    OpenLink(GetParam());
    EXPECT_TRUE(Window().controls().probeButton->isEnabled());
    EXPECT_FALSE(Window().controls().bank1UpdateButton->isEnabled());

    RunCommand(Window(), Window().controls().probeButton);

    EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
    EXPECT_EQ(Window().controls().bank2VersionLabel->text(), QStringLiteral("Firmware Vr.: 3.4"));
    EXPECT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
    EXPECT_TRUE(Window().controls().bank2UpdateButton->isEnabled());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Sim().report().probes, 1);
}

TEST_P(WindowLinkTest, BothBanksTakeTheWholeImage)
{
    StartSim();
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);

    struct Bank {
        QPushButton* button;
        QLabel* versionLabel;
        const char* status;
        const char* question;
        const char* lettingQuiet;
        SimBank SimReport::*inSim;
    };
    const Bank banks[] = {
        {Window().controls().bank1UpdateButton, Window().controls().bank1VersionLabel,
         "M1 gravado. M1 tem a imagem inteira.", "Posição M1 deletada. Gravar nova versão em M1?",
         "Gravando M1: aguardando a linha silenciar", &SimReport::m1},
        {Window().controls().bank2UpdateButton, Window().controls().bank2VersionLabel,
         "M2 gravado. M2 tem a imagem inteira.", "Posição M2 deletada. Gravar nova versão em M2?",
         "Gravando M2: aguardando a linha silenciar", &SimReport::m2},
    };
    for (const Bank& bank : banks) {
        SCOPED_TRACE(bank.status);
        MessageBoxes::clearShownBoxes();
        bank.button->setEnabled(true); // the other bank's button goes off after an erase
        const StatusRecord status(Window().statusPanel(0));
        RunCommand(Window(), bank.button);

        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].kind, MessageBoxes::Kind::Confirmation);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(bank.question));
        EXPECT_EQ(boxes[1].kind, MessageBoxes::Kind::Information);
        EXPECT_EQ(boxes[1].text, Concluida);
        // How the write ended, in place of what it was doing.
        EXPECT_EQ(Window().statusPanel(0)->text(), QString::fromUtf8(bank.status));
        EXPECT_EQ(bank.versionLabel->text(), QStringLiteral("Firmware: gravado"));
        EXPECT_EQ(Window().controls().recordValue->text(), QStringLiteral("10419"));
        EXPECT_EQ(Window().controls().attemptsValue->text(), QStringLiteral("1"));
        EXPECT_EQ(Window().controls().progressGauge->progress(), 100);
        ExpectBankHoldsTheImage(Sim().report().*bank.inSim, ImageRecords(),
                                status.count(QString::fromUtf8(bank.lettingQuiet)));
    }
    // Only the bank last erased may be written again.
    EXPECT_FALSE(Window().controls().bank1UpdateButton->isEnabled());
    EXPECT_TRUE(Window().controls().bank2UpdateButton->isEnabled());
}

TEST_P(WindowLinkTest, AnsweringNoAfterTheEraseSendsNothingMore)
{
    StartSim();
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    AnswerYes = false;
    RunCommand(Window(), Window().controls().bank1UpdateButton);

    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, MessageBoxes::Kind::Confirmation);
    EXPECT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
    EXPECT_FALSE(Window().controls().bank2UpdateButton->isEnabled());
    WaitUntil([] { return false; }, 200);
    const SimReport report = Sim().report();
    EXPECT_EQ(report.m1.erases, 1);
    EXPECT_EQ(report.m1.recordsTaken, 0);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, WindowLinkTest, ::testing::Values(Link::Serial, Link::Network), linkParamName);
