// Whatever the board does to its replies, the technician is told how the
// update ended, and "complete" is said only when the bank holds the image.
#include "tests/app/end_to_end/board_window_fixture.h"

#include <tuple>

namespace {

struct MatrixCase {
    const char* name;
    std::vector<std::string> options;
    int timingsPercent;  // the window's timings, as a share of the board's real figures
    bool probeAnswered;  // the probe shows the versions; otherwise the status says there was no answer
    bool answerYes;      // the technician's answer to the erase question
    const char* lastBox; // the last box the technician sees
};

// What the window tells is the same whatever its waits last: where a case
// waits out a limit, the window runs with shortened timings and the board's
// delays shrink with them (the loader's own tests prove the limits). Nor does
// it depend on the image's size: the window writes the carried image's first
// 60 bursts, enough for every 50th burst's reply to come late once.
constexpr int MatrixImageBursts = 60;

const MatrixCase Cases[] = {
    // Replies too late for their command are not taken by the next one: every
    // reply comes 1.5 probe waits late.
    {"LateEveryReply", {"--late-ms", "300"}, 20, false, false, "Posição M1 deletada. Gravar nova versão em M1?"},
    // Every 50th burst's reply comes at 40 % of the reply wait.
    {"LateEvery50thBurst", {"--late-ms", "200", "--late-every", "50"}, 20, true, true, "TRANSFERÊNCIA CONCLUIDA "},
    {"SplitReplies", {"--split-replies", "--split-pause-ms", "3"}, 100, true, true, "TRANSFERÊNCIA CONCLUIDA "},
    {"Noise", {"--noise"}, 100, true, true, "TRANSFERÊNCIA CONCLUIDA "},
    {"SplitRepliesAndNoise",
     {"--split-replies", "--split-pause-ms", "3", "--noise"},
     100,
     true,
     true,
     "TRANSFERÊNCIA CONCLUIDA "},
    // Replies to the wrong command answer nothing: the erase's "(N)" is no
    // erase reply, although the board did erase.
    {"AcknowledgementToCommands",
     {"--reply-to-commands", "(N)"},
     5,
     false,
     true,
     "Sem resposta ao apagar M1. O banco pode estar apagado: repita a atualização."},
    {"EraseReplyToCommands", {"--reply-to-commands", "(%E1)"}, 20, false, true, "TRANSFERÊNCIA CONCLUIDA "},
    {"NoBoard",
     {"--mute"},
     5,
     false,
     true,
     "Sem resposta ao apagar M1. O banco pode estar apagado: repita a atualização."},
    {"SilentAfterTheErase", {"--silent-after-erase"}, 20, true, true, "Erro na inicialização da atualização."},
};

void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<MatrixCase, Link>>, public WindowFixture {
public:
    FaultMatrix() : WindowFixture(std::get<0>(GetParam()).timingsPercent) {}
};

TEST_P(FaultMatrix, TheTechnicianIsToldHowItEnded)
{
    const auto& [c, link] = GetParam();
    WriteFirstBursts(MatrixImageBursts);
    StartSim(c.options);
    OpenLink(link);
    AnswerYes = c.answerYes;

    RunCommand(Window(), Window().controls().probeButton);
    if (c.probeAnswered) {
        EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
    } else {
        EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware"));
        EXPECT_EQ(Window().statusPanel(0)->text(), NoAnswerStatus);
    }

    Window().controls().bank1UpdateButton->setEnabled(true);
    RunCommand(Window(), Window().controls().bank1UpdateButton);

    ASSERT_FALSE(Boxes().empty()) << "the update ended without a word";
    EXPECT_EQ(LastBoxText(), QString::fromUtf8(c.lastBox)) << "why: " << Boxes().back().details.toStdString();
    const SimReport report = Sim().report();
    if (LastBoxText() == QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ")) {
        EXPECT_EQ(report.m1.lines, ImageRecords());
        EXPECT_TRUE(report.m1.eofReceived);
    }
    // "Complete" is only ever the last word.
    const auto boxes = Boxes();
    for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
        EXPECT_NE(boxes[i].text, QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA "));
    EXPECT_EQ(report.recordsWithoutBank, 0);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<MatrixCase, Link>>& param)
{
    return std::string(std::get<0>(param.param).name) + linkName(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Table, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(Cases), ::testing::Values(Link::Serial, Link::Network)),
                         caseName);

} // namespace
