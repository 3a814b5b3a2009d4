// Boards that fail on the fleet, each host of one playbook run a case of its
// own: boards that hang up mid-write, a board too slow for its time limit and
// a board whose link another run holds. They fail in the same stage, after
// two boards that were up to date; a second run over the boards that hung up
// writes them. The runs are made by the first two tests here (ctest runs them
// first, as fixtures), which keep their output and results in folders of the
// build tree; each case after them reads what it proves from there.
#include "tests/fleet/fleet_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

namespace {

using namespace fleettest;

// In the build tree, made afresh by every run of the test that makes the run.
const QString runFolderName = QStringLiteral("fleet-failing-boards");
const QString againFolderName = QStringLiteral("fleet-failing-boards-again");
const QString heldHost = QStringLiteral("held-link");
constexpr int slowTimeLimit = 4;

// What the runs left, as the cases read it.
struct FailingBoards {
    PlaybookRun first;
    PlaybookRun second;
    // How each board hangs up after 20 bursts of the 40 it is sent, and a
    // word of the reason.
    std::vector<std::pair<std::string, std::string>> hangups;
    QString results;               // the folder the runs were given with -e
    QString firstRun;              // the first run's folder name in it
    QString firstRunAsWritten;     // a copy of that folder taken before the second run
    std::string heldPort;          // the TCP port of the board whose link was held
    long long heldBoardBytes = -1; // what that board received during the first run
};

QString keptPath(const QString& name, const QString& folder = runFolderName)
{
    return Fleet::keptFolderPath(folder) + "/" + name;
}

std::optional<FailingBoards> keptRuns(bool withSecond)
{
    const QJsonObject facts = readJson(keptPath("facts.json"));
    const QJsonObject again = readJson(keptPath("facts.json", againFolderName));
    if (facts.isEmpty() || (withSecond && again.isEmpty()))
        return std::nullopt;
    FailingBoards kept;
    kept.first = Fleet::playbookRun(facts["first_exit"].toInt(), readText(keptPath("first.output")));
    if (withSecond)
        kept.second
            = Fleet::playbookRun(again["second_exit"].toInt(), readText(keptPath("second.output", againFolderName)));
    for (const QJsonValue& hangup : facts["hangups"].toArray())
        kept.hangups.push_back({hangup[0].toString().toStdString(), hangup[1].toString().toStdString()});
    kept.results = facts["results"].toString();
    kept.firstRun = facts["first_run"].toString();
    kept.firstRunAsWritten = keptPath("first-run-as-written");
    kept.heldPort = facts["held_port"].toString().toStdString();
    kept.heldBoardBytes = facts["held_board_bytes"].toInteger(-1);
    return kept;
}

// A case reads the runs' record first.
class FleetOnAnsible : public AnsibleCase {
protected:
    // withSecond: the second run's record too.
    void readRuns(bool withSecond = false)
    {
        const std::optional<FailingBoards> read = keptRuns(withSecond);
        ASSERT_TRUE(read) << "no record of the runs: FleetOnAnsible.RunsThePlaybookOverFailingBoards and "
                             "FleetOnAnsible.RunsThePlaybookAgainOverTheBoardsThatHungUp make it, and ctest runs "
                             "them first";
        kept = *read;
    }

    FailingBoards kept;
};

// Every failed host has one line on the terminal, its failure: no raw output.
void expectOneLinePerFailedHost(const PlaybookRun& run)
{
    int failed = 0;
    for (const auto& [host, recap] : run.recap) {
        if (recap.failed == 0)
            continue;
        ++failed;
        EXPECT_EQ(occurrences(run.output, "fatal: [" + host + "]"), 1) << host << "\n" << run.output;
    }
    EXPECT_EQ(occurrences(run.output, "fatal: "), failed) << run.output;
    EXPECT_FALSE(contains(run.output, "progress")) << run.output;
}

// The first run, over every board, while this test holds the link of one.
// The runs are defined first, so that the test program run by hand makes
// them before the cases read them.
TEST_F(FleetOnAnsible, RunsThePlaybookOverFailingBoards)
{
    std::vector<std::pair<std::string, std::string>> hangups = {{"--hangup-after", "reset"}};
    if (simulatorOffers("--close-after"))
        hangups.push_back({"--close-after", "closed"});
    // The canary and the 10 % stage: boards already up to date, only probed.
    // The failing boards come in the last stage together.
    const std::vector<std::string> upToDate = {"--versions", "5654"};
    std::vector<Station> stations = {
        {"canary", 1, upToDate, {}, "127.0.0.1:{port}", headImage},
        {"second", 1, upToDate, {}, "127.0.0.1:{port}", headImage},
    };
    for (const auto& [option, word] : hangups)
        // The board boots what a whole write left: the second run, which the
        // board no longer breaks off, ends written and the rollout goes on.
        stations.push_back({"hangs-up" + option,
                            1,
                            {"--versions", "5434", "--version-after-write", "56", option, "20"},
                            {},
                            "127.0.0.1:{port}",
                            headImage});
    // Every reply 100 ms late: the write would take over a minute. The limit
    // leaves ktr06-flash (built with the sanitizers, on a busy machine) time
    // to start, catch SIGTERM and be writing when it comes.
    stations.push_back({"slow",
                        1,
                        {"--versions", "5434", "--latency-ms", "100"},
                        {},
                        "127.0.0.1:{port}",
                        ", ktr06_time_limit: " + std::to_string(slowTimeLimit)});
    // Its link named by a name the station resolves: the lock is named for
    // the address.
    stations.push_back({heldHost.toStdString(), 2, {}, {}, "localhost:{port}", headImage});
    Fleet fleet(stations, runFolderName);
    const QString results = fleet.folder() + "/named-results";

    // The turn is a lock on the station, named for the link however the
    // inventory names it; this test holds the one of the held board's link.
    const std::string port = fleet.link(heldHost.toStdString()).substr(std::string("localhost:").size());
    const QString locks = fleet.folder() + "/home/.cache/ktr06-flash/locks";
    ASSERT_TRUE(QDir().mkpath(locks));
    const QString lockPath = locks + "/tcp-127.0.0.1-" + QString::fromStdString(port) + ".lock";
    const int held = ::open(lockPath.toLocal8Bit().constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0) << lockPath.toStdString();
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // A run waits a second for a link's turn; no two of these boards share one.
    const PlaybookRun first = fleet.play({"-e", "ktr06_turn_wait=1", "-e", "ktr06_results_dir=" + results});
    ::close(held);
    const long long heldBoardBytes = fleet.report(heldHost.toStdString()).bytesReceived;
    const QStringList runs = fleet.runs(results);
    ASSERT_EQ(runs.size(), 1) << first.output;
    ASSERT_TRUE(copyFolder(results + "/runs/" + runs[0], keptPath("first-run-as-written")));

    QJsonArray hangupList;
    for (const auto& [option, word] : hangups)
        hangupList.append(QJsonArray {QString::fromStdString(option), QString::fromStdString(word)});
    const QJsonObject facts {
        {"first_exit", first.exitCode},
        {"hangups", hangupList},
        {"results", results},
        {"first_run", runs[0]},
        {"held_port", QString::fromStdString(port)},
        {"held_board_bytes", heldBoardBytes},
    };
    ASSERT_TRUE(writeFile(keptPath("first.output"), QByteArray::fromStdString(first.output)));
    ASSERT_TRUE(writeFile(keptPath("facts.json"), QJsonDocument(facts).toJson()));
    // The run went through the play to its recap; what it says is the cases'.
    EXPECT_EQ(first.recap.size(), stations.size()) << first.output;
}

// The run after, over the boards that hung up, into the first run's results.
// The boards are started afresh: what the first run left in their banks is
// not read back, and they report the version they did before it, 5.4, as a
// bank left partly written does; this time they take the whole write.
TEST_F(FleetOnAnsible, RunsThePlaybookAgainOverTheBoardsThatHungUp)
{
    ASSERT_NO_FATAL_FAILURE(readRuns());
    const std::vector<std::string> upToDate = {"--versions", "5654"};
    std::vector<Station> stations = {
        {"canary", 1, upToDate, {}, "127.0.0.1:{port}", headImage},
        {"second", 1, upToDate, {}, "127.0.0.1:{port}", headImage},
    };
    for (const auto& [option, word] : kept.hangups)
        stations.push_back({"hangs-up" + option,
                            1,
                            {"--versions", "5434", "--version-after-write", "56"},
                            {},
                            "127.0.0.1:{port}",
                            headImage});
    Fleet fleet(stations, againFolderName);
    const PlaybookRun second = fleet.play({"--limit", "hangs-up*", "-e", "ktr06_results_dir=" + kept.results});
    const QJsonObject facts {{"second_exit", second.exitCode}};
    ASSERT_TRUE(writeFile(keptPath("second.output", againFolderName), QByteArray::fromStdString(second.output)));
    ASSERT_TRUE(writeFile(keptPath("facts.json", againFolderName), QJsonDocument(facts).toJson()));
    for (const auto& [option, word] : kept.hangups)
        EXPECT_EQ(fleet.report("hangs-up" + option).m1.lines, headImageRecords()) << option;
}

// A board too slow for the limit the play gives it is stopped at the limit
// mid-write and fails with why and what next, in one line.
TEST_F(FleetOnAnsible, ABoardTooSlowForTheLimitIsStoppedAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(readRuns());
    PlaybookRun& run = kept.first;
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.recap["slow"].failed, 1) << run.output;
    expectOneLinePerFailedHost(run);
    const QJsonObject stopped = readJson(kept.results + "/slow.json");
    EXPECT_EQ(stopped["result"].toString().toStdString(), "interrupted");
    EXPECT_EQ(stopped["time_limit_s"].toInt(), slowTimeLimit);
    EXPECT_EQ(stopped["bank_state"].toString().toStdString(), "partly_written");
    EXPECT_EQ(fatalLine(run.output, "slow"),
              "fatal: [slow]: FAILED! => {\"changed\": false, \"msg\": \"ktr06-flash did not end within the time limit "
              "of "
                  + std::to_string(slowTimeLimit) + " s and was stopped: " + expectedFailure(stopped) + "\"}");
}

// Boards that fail mid-write, in one stage: one resets the connection, one
// closes it in an orderly way (where the simulator can). Each host fails with
// why and what next, in one line; the raw output stays in the results; the
// run after writes them and does not overwrite what the first found.
TEST_F(FleetOnAnsible, FailedWritesSayWhyAndTheRunAfterKeepsWhatTheFirstFound)
{
    ASSERT_NO_FATAL_FAILURE(readRuns(true));
    PlaybookRun& first = kept.first;
    EXPECT_EQ(first.exitCode, 2) << first.output;
    EXPECT_EQ(first.recap["canary"].failed, 0) << first.output;
    EXPECT_EQ(first.recap["second"].failed, 0);
    expectOneLinePerFailedHost(first);

    // What the first run wrote, as it was before the second run.
    const QString run1 = kept.firstRunAsWritten;
    for (const auto& [option, word] : kept.hangups) {
        const std::string host = "hangs-up" + option;
        SCOPED_TRACE(host);
        EXPECT_EQ(first.recap[host].failed, 1);
        const QJsonObject verdict = readJson(run1 + "/" + QString::fromStdString(host) + ".json");
        EXPECT_EQ(verdict["result"].toString().toStdString(), "incomplete");
        EXPECT_EQ(verdict["bank_state"].toString().toStdString(), "partly_written");
        EXPECT_EQ(verdict["versions_before"].toObject()["bank1"].toString().toStdString(), "5.4");
        const std::string message = verdict["message"].toString().toStdString();
        EXPECT_TRUE(contains(message, word)) << message;
        EXPECT_FALSE(contains(message, ": ;")) << "a reason left empty: " << message;
        EXPECT_EQ(fatalLine(first.output, host), "fatal: [" + host + "]: FAILED! => {\"changed\": false, \"msg\": \""
                                                     + expectedFailure(verdict) + "\"}");
        EXPECT_TRUE(
            contains(readText(run1 + "/" + QString::fromStdString(host) + ".output"), "\"event\":\"progress\""));
    }

    // The run after, on the boards that hung up: both written now, and the
    // first run's verdicts stay as they were. Every host succeeds: exit 0.
    const PlaybookRun& second = kept.second;
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.recap.size(), kept.hangups.size()) << second.output;
    const QStringList runs = QDir(kept.results + "/runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(runs.size(), 2) << second.output;
    EXPECT_EQ(runs[0], kept.firstRun);
    for (const auto& [option, word] : kept.hangups) {
        const QString host = QString::fromStdString("hangs-up" + option);
        const QJsonObject found = readJson(run1 + "/" + host + ".json");
        EXPECT_FALSE(found.isEmpty()) << host.toStdString();
        EXPECT_EQ(readJson(kept.results + "/runs/" + kept.firstRun + "/" + host + ".json"), found)
            << host.toStdString();
        EXPECT_EQ(readJson(kept.results + "/runs/" + runs[1] + "/" + host + ".json")["result"].toString().toStdString(),
                  "success")
            << host.toStdString();
    }
}

// The turn is a lock on the station, named for the link however the
// inventory names it: while another run holds a board's, a run waits (here a
// second), then fails having sent nothing.
TEST_F(FleetOnAnsible, ARunWaitsForTheLinksTurnThenFailsHavingSentNothing)
{
    ASSERT_NO_FATAL_FAILURE(readRuns());
    PlaybookRun& waiting = kept.first;
    const std::string host = heldHost.toStdString();
    EXPECT_EQ(waiting.recap[host].failed, 1) << waiting.output;
    EXPECT_TRUE(contains(fatalLine(waiting.output, host), "\"msg\": \"another run held the link tcp-127.0.0.1-"
                                                              + kept.heldPort
                                                              + " for more than 1 s; nothing was sent to the board\"}"))
        << waiting.output;
    EXPECT_EQ(kept.heldBoardBytes, 0);
    const QJsonObject held = readJson(kept.results + "/" + heldHost + ".json");
    EXPECT_EQ(held["exit_code"].toInt(), 75);
    EXPECT_TRUE(contains(held["message"].toString().toStdString(), "another run held the link"));
}

} // namespace
