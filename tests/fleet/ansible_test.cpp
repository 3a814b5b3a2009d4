// The fleet on Ansible: fleet/ansible/update-firmware.yml and its role run by
// the real ansible-playbook over an inventory of stations on this machine
// (ansible_connection: local), with simulated boards on 127.0.0.1 or on
// pseudo-terminals, and the real ktr06-flash. A dry run writes nothing; a
// run writes the boards that need it and fails the others with their
// verdict's message and hint; the next run writes nothing more and keeps the
// first run's results; a silent canary stops the rollout, and the summary
// names the stations never tried; hosts on one board take turns. The two runs
// over three stations are in three_stations_test.cpp; boards that fail
// mid-write, hit the time limit or wait for their turn in vain are in
// failing_boards_test.cpp.
#include "tests/fleet/fleet_harness.h"

#include <gtest/gtest.h>

namespace {

using namespace fleettest;

// A dry run over the three stations: it probes and tells, and writes nothing.
TEST(FleetOnAnsible, ADryRunProbesAndWritesNothing)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet(threeStations);
    const QString results = fleet.resultsDir();
    const PlantedLink planted(fleet);
    const auto stationHolds = [&] { return planted.stationHolds(); };

    // The dry run probes and tells what it would write; it writes nothing,
    // on the boards, the stations or the controller. The silent board fails
    // without claiming a change.
    PlaybookRun dry = fleet.play({"--check"});
    EXPECT_EQ(dry.exitCode, 2) << dry.output;
    EXPECT_EQ(dry.recap.size(), 3u) << dry.output;
    EXPECT_EQ(dry.recap["station1"].changed, 1) << dry.output;
    EXPECT_EQ(dry.recap["station1"].failed, 0);
    EXPECT_EQ(dry.recap["station2"].changed, 1);
    EXPECT_EQ(dry.recap["station2"].failed, 0);
    EXPECT_EQ(dry.recap["station3"].failed, 1);
    EXPECT_EQ(dry.recap["station3"].changed, 0) << dry.output;
    EXPECT_FALSE(contains(dry.output, "\"changed\": true")) << dry.output;
    EXPECT_TRUE(contains(dry.output, "would write bank 1: it reports firmware 5.4, the image is 5.6")) << dry.output;
    EXPECT_TRUE(contains(dry.output, "would write bank 2: it reports firmware 5.4, the image is 5.6"));
    EXPECT_TRUE(contains(dry.output, "would be written (2): station1, station2")) << dry.output;
    for (const char* station : {"station1", "station2", "station3"}) {
        const SimReport report = fleet.report(station);
        EXPECT_EQ(report.probes, 1) << station;
        EXPECT_EQ(report.erases, 0) << station;
    }
    EXPECT_FALSE(QDir(results).exists());
    EXPECT_EQ(stationHolds(), QStringList {"ktr06-station1.log"});
    EXPECT_EQ(readText(planted.victim), "untouched\n");
}

// A canary that fails stops the rollout: the stations after it are not
// touched, and the play ends by naming them and the exit status.
TEST(FleetOnAnsible, ASilentCanaryStopsTheRolloutAndSaysWhoWasNeverTried)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet({threeStations[2], threeStations[0], threeStations[1]});
    PlaybookRun run = fleet.play();
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.recap.size(), 1u) << run.output;
    EXPECT_EQ(run.recap["station3"].failed, 1) << run.output;
    for (const char* station : {"station1", "station2"}) {
        const SimReport report = fleet.report(station);
        EXPECT_EQ(report.bytesReceived, 0) << station;
    }
    const auto summary = run.output.find("KTR06 ROLLOUT SUMMARY");
    ASSERT_NE(summary, std::string::npos) << run.output;
    const std::string text = run.output.substr(summary);
    EXPECT_TRUE(contains(text, "failed (1): station3")) << text;
    EXPECT_TRUE(contains(text, "never tried (2): station1, station2")) << text;
    EXPECT_TRUE(contains(text, "ansible-playbook exits with status 2")) << text;
}

// A host that fails before its board is touched (here its variables) stops
// its stage at once: the summary tells the host beside it from one that
// was up to date.
TEST(FleetOnAnsible, TheSummaryTellsAHostStoppedInItsStage)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet({
        {"canary", 1, threeStations[0].simOptions},
        {"second", 1, {"--versions", "5654"}},
        {"misconfigured", 3, {}},
        {"beside-it", 1, threeStations[0].simOptions},
    });
    PlaybookRun dry = fleet.play({"--check"});
    EXPECT_EQ(dry.exitCode, 2) << dry.output;
    EXPECT_EQ(dry.recap["misconfigured"].failed, 1) << dry.output;
    EXPECT_EQ(fleet.report("beside-it").probes, 0);
    const auto summary = dry.output.find("KTR06 ROLLOUT SUMMARY");
    ASSERT_NE(summary, std::string::npos) << dry.output;
    const std::string text = dry.output.substr(summary);
    EXPECT_TRUE(contains(text, "would be written (1): canary\n")) << text;
    EXPECT_TRUE(contains(text, "would stay as they are (1): second\n")) << text;
    EXPECT_TRUE(contains(text, "failed (1): misconfigured\n")) << text;
    EXPECT_TRUE(contains(text, "stopped (1): beside-it: ")) << text;
    EXPECT_FALSE(contains(text, "never tried")) << text;
    EXPECT_TRUE(contains(text, "ansible-playbook exits with status 2")) << text;
}

// Two inventory hosts on one board (its two banks), named two ways, over
// each link: they come in one batch, take turns on the link, and both banks
// end written. The results go to the folder the operator names.
TEST(FleetOnAnsible, HostsOnOneBoardTakeTurns)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    // The canary and the 10 % stage take one host each; the rest come in the
    // last stage together.
    Fleet fleet({
        {"canary", 1, threeStations[0].simOptions, {}, "127.0.0.1:{port}", headImage},
        {"second", 1, threeStations[0].simOptions, {}, "127.0.0.1:{port}", headImage},
        {"pumps-bank1", 1, needsBothBanks, "network-board", "127.0.0.1:{port}", headImage},
        {"pumps-bank2", 2, {}, "network-board", "localhost:{port}", headImage},
        {"tills-bank1", 1, needsBothBanks, "serial-board", "{pty}", headImage},
        {"tills-bank2", 2, {}, "serial-board", "{pty-link}", headImage},
    });
    const QString named = fleet.folder() + "/named-results";
    PlaybookRun first = fleet.play({"-e", "ktr06_results_dir=" + named});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(first.recap["canary"].changed, 1) << first.output;
    EXPECT_EQ(occurrences(first.output, "fatal: "), 0) << first.output;
    EXPECT_FALSE(contains(first.output, "progress")) << first.output;
    EXPECT_FALSE(QDir(fleet.resultsDir()).exists());

    // The hosts sharing a board.
    for (const char* station : {"pumps-bank1", "pumps-bank2", "tills-bank1", "tills-bank2"}) {
        SCOPED_TRACE(station);
        EXPECT_EQ(first.recap[station].changed, 1) << first.output;
        EXPECT_EQ(first.recap[station].failed, 0);
        EXPECT_EQ(readJson(named + "/" + station + ".json")["result"].toString().toStdString(), "success");
    }
    for (const char* station : {"pumps-bank1", "tills-bank1"}) {
        SCOPED_TRACE(station);
        const SimReport board = fleet.report(station);
        EXPECT_EQ(board.m1.erases, 1);
        EXPECT_EQ(board.m1.lines, headImageRecords());
        EXPECT_EQ(board.m2.erases, 1);
        EXPECT_EQ(board.m2.lines, headImageRecords());
    }

    // The limit a full bank gets over the network: more than the four
    // minutes of a 9600-baud write, not without end.
    const QStringList runs = fleet.runs(named);
    ASSERT_EQ(runs.size(), 1) << first.output;
    const int limit = readJson(named + "/runs/" + runs[0] + "/canary.json")["time_limit_s"].toInt();
    EXPECT_GT(limit, 240);
    EXPECT_LT(limit, 900);
}

} // namespace
