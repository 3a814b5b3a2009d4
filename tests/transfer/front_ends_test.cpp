// One account, two front ends: the same event at the board, over the same
// link, gives the window and ktr06-flash the same ending, bank state and next
// step (the window's read off the account it showed, the command line's off
// its JSON verdict).
#include "tests/transfer/window_fixture.h"

#include "loader/outcome.h"
#include "loader/session_timings.h"
#include "tests/net/loopback_peer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

enum class Command { Probe, Write };

struct SameEventCase {
    const char* name;
    std::vector<std::string> simOptions;  // empty and no board: nothing listens
    Command command;
    bool board;
    const char* ending;
    const char* bankState;
    const char* nextStep;
};

const SameEventCase Cases[] = {
    {"HangUpMidWrite", {"--hangup-after", "40"}, Command::Write, true, "link_failed", "partly_written", "check_link"},
    {"SilentAfterTheErase", {"--silent-after-erase"}, Command::Write, true, "not_started", "erased", "repeat_write"},
    {"SilentBoard", {"--mute"}, Command::Probe, true, "no_reply", "untouched", "check_board"},
    {"Probed", {}, Command::Probe, true, "complete", "untouched", "none"},
    {"Refused", {}, Command::Probe, false, "link_failed", "untouched", "check_link"},
};

struct SameEventRun {
    const SameEventCase* event;
    Link link;
};

void PrintTo(const SameEventRun& run, std::ostream* os)
{
    *os << run.event->name << " over " << linkName(run.link);
}

std::vector<SameEventRun> sameEventRuns()
{
    std::vector<SameEventRun> runs;
    for (const SameEventCase& c : Cases)
        for (Link link : {Link::Serial, Link::Network})
            if (c.board || link == Link::Network)  // a refused connection is the network's
                runs.push_back({&c, link});
    return runs;
}

struct Told {
    std::string ending, bankState, nextStep;
    std::string log;  // what the command line said along the way
};

class FrontEnds : public ::testing::TestWithParam<SameEventRun>, public WindowFixture {
protected:
    // ktr06-flash over the link, with the window's timings; its JSON verdict.
    Told RunFlash(const QStringList& link)
    {
        QProcess flash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(loader::TimingsPercentVariable),
                           QString::number(UsualTimingsPercent));
        flash.setProcessEnvironment(environment);
        QStringList arguments = link;
        if (GetParam().event->command == Command::Write)
            arguments << "write" << "--bank" << "1" << "--yes";
        else
            arguments << "probe";
        flash.start(QStringLiteral(KTR_FLASH_EXECUTABLE), arguments << "--json" << "--verbose");
        if (!flash.waitForFinished(60000))
            return {};
        QJsonObject verdict;
        const QByteArray said = flash.readAllStandardOutput();
        for (const QByteArray& line : said.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event["event"].toString() == QLatin1String("verdict"))
                verdict = event;
        }
        return {verdict["ending"].toString().toStdString(), verdict["bank_state"].toString().toStdString(),
                verdict["next_step"].toString().toStdString(),
                (said + flash.readAllStandardError()).toStdString()};
    }
};

QStringList LinkArguments(Link link, SimProcess& sim)
{
    if (link == Link::Serial)
        return {"--port", QString::fromStdString(sim.ptyPath())};
    return {"--host", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort())};
}

} // namespace

TEST_P(FrontEnds, TellTheSameEndingBankStateAndNextStep)
{
    const SameEventCase& c = *GetParam().event;
    const Link link = GetParam().link;
    QStringList flashLink;
    if (c.board) {
        WriteFirstBursts(60);
        StartSim(c.simOptions);
        OpenLink(link);
        if (c.command == Command::Write) {
            for (int probes = 0; probes < 3 && !Window().controls().bank1UpdateButton->isEnabled(); ++probes)
                RunCommand(Window(), Window().controls().probeButton);
            ASSERT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
            RunCommand(Window(), Window().controls().bank1UpdateButton);
        } else {
            RunCommand(Window(), Window().controls().probeButton);
        }
        // A board afresh for the command line, with the same fault.
        StopSim();
        StartSim(c.simOptions);
        flashLink = LinkArguments(link, Sim());
    } else {
        const QString address = QStringLiteral("127.0.0.1:%1").arg(LoopbackPeer::closedPort());
        Window().controls().addressBox->setEditText(address);
        Window().controls().connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
        flashLink = {"--host", address};
    }
    ASSERT_TRUE(Window().lastAccount().has_value());
    const loader::OutcomeAccount& shown = *Window().lastAccount();
    const Told window {loader::endingName(shown.ending), loader::bankContentName(shown.bankContent),
                       loader::nextStepName(shown.next), {}};
    EXPECT_EQ(window.ending, c.ending);
    EXPECT_EQ(window.bankState, c.bankState);
    EXPECT_EQ(window.nextStep, c.nextStep);

    Told flash = RunFlash(flashLink);
    // The window above is given up to three probes before its write: on a
    // busy computer the board's first answer may miss the probe's wait,
    // which is not what this compares. The command line gets as many.
    for (int runs = 1; runs < 3 && c.command == Command::Write && flash.ending == "no_reply" && flash.bankState == "untouched";
         ++runs) {
        flash = RunFlash(flashLink);
    }
    EXPECT_EQ(flash.ending, window.ending) << flash.log;
    EXPECT_EQ(flash.bankState, window.bankState);
    EXPECT_EQ(flash.nextStep, window.nextStep);
}

INSTANTIATE_TEST_SUITE_P(Table, FrontEnds, ::testing::ValuesIn(sameEventRuns()),
                         [](const auto& run) { return std::string(run.param.event->name) + linkName(run.param.link); });
