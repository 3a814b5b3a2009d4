// The story of a rollout over three stations, one of them silent, run twice:
// each failed host says the verdict's message and what to do next, nothing
// more; every run's verdicts, outputs and session logs are kept beside the
// inventory; the station keeps nothing and writes through no link planted
// where its logs used to be. The two runs are made by the first two tests
// here (ctest runs them first, as fixtures), each in a program of its own;
// they keep what the case reads in a folder of the build tree.
#include "tests/fleet/fleet_harness.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace fleettest;

// In the build tree: the first run makes it afresh, the second adds to it.
const QString folderName = QStringLiteral("fleet-three-stations");

// What a board received and holds, as a run left it.
struct KeptReport {
    std::string versions;
    int probes = -1;
    int erases = -1;
    long long bytesReceived = -1;
    struct Bank {
        int erases = -1;
        std::vector<std::string> lines;
    } m1, m2;
};

QJsonArray jsonLines(const std::vector<std::string>& lines)
{
    QJsonArray array;
    for (const std::string& line : lines)
        array.append(QString::fromStdString(line));
    return array;
}

QJsonObject reportJson(const SimReport& report)
{
    return {
        {"versions", QString::fromStdString(report.versions)},
        {"probes", report.probes},
        {"erases", report.erases},
        {"bytes_received", report.bytesReceived},
        {"m1", QJsonObject {{"erases", report.m1.erases}, {"lines", jsonLines(report.m1.lines)}}},
        {"m2", QJsonObject {{"erases", report.m2.erases}, {"lines", jsonLines(report.m2.lines)}}},
    };
}

KeptReport keptReport(const QJsonObject& json)
{
    KeptReport report;
    report.versions = json["versions"].toString().toStdString();
    report.probes = json["probes"].toInt(-1);
    report.erases = json["erases"].toInt(-1);
    report.bytesReceived = json["bytes_received"].toInteger(-1);
    for (auto [bank, name] : {std::pair {&report.m1, "m1"}, std::pair {&report.m2, "m2"}}) {
        bank->erases = json[name]["erases"].toInt(-1);
        for (const QJsonValue& line : json[name]["lines"].toArray())
            bank->lines.push_back(line.toString().toStdString());
    }
    return report;
}

QString keptPath(const QString& name)
{
    return Fleet::keptFolderPath(folderName) + "/" + name;
}

QStringList toStringList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list << item.toString();
    return list;
}

QJsonArray toJson(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// The two runs' record, as the case reads it.
struct ThreeStations {
    PlaybookRun first;
    PlaybookRun second;
    std::string silentLink;
    KeptReport first1, first2, first3; // the boards after the first run
    KeptReport second1, second2;       // the boards of the second run
    QStringList runsAfterFirst;
    QStringList stationAfterFirst;
    std::string victimAfterFirst;
    QString results;
    QString victim;
    QString stationDir;

    QStringList stationNow() const
    {
        return QDir(stationDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }
};

std::optional<ThreeStations> keptRuns()
{
    const QJsonObject facts = readJson(keptPath("first.json"));
    const QJsonObject again = readJson(keptPath("second.json"));
    if (facts.isEmpty() || again.isEmpty())
        return std::nullopt;
    ThreeStations kept;
    kept.first = Fleet::playbookRun(facts["exit"].toInt(), readText(keptPath("first.output")));
    kept.second = Fleet::playbookRun(again["exit"].toInt(), readText(keptPath("second.output")));
    kept.silentLink = facts["silent_link"].toString().toStdString();
    kept.first1 = keptReport(facts["station1"].toObject());
    kept.first2 = keptReport(facts["station2"].toObject());
    kept.first3 = keptReport(facts["station3"].toObject());
    kept.second1 = keptReport(again["station1"].toObject());
    kept.second2 = keptReport(again["station2"].toObject());
    kept.runsAfterFirst = toStringList(facts["runs"]);
    kept.stationAfterFirst = toStringList(facts["station_holds"]);
    kept.victimAfterFirst = facts["victim_holds"].toString().toStdString();
    kept.results = facts["results"].toString();
    kept.victim = facts["victim"].toString();
    kept.stationDir = facts["station"].toString();
    return kept;
}

using FleetOnAnsible = AnsibleCase;

// The first run, over the three stations with a link planted on the station
// where the session logs once were. The runs are defined first, so that the
// test program run by hand makes them before the case reads them.
TEST_F(FleetOnAnsible, RunsThePlaybookOverThreeStations)
{
    Fleet fleet(threeStations, folderName);
    const PlantedLink planted(fleet);
    const PlaybookRun first = fleet.play();
    const QString results = fleet.resultsDir();
    // The results as the first run left them: the second run adds to them.
    ASSERT_TRUE(copyFolder(results, keptPath("results-after-first")));
    const QJsonObject facts {
        {"exit", first.exitCode},
        {"silent_link", QString::fromStdString(fleet.link("station3"))},
        {"station1", reportJson(fleet.report("station1"))},
        {"station2", reportJson(fleet.report("station2"))},
        {"station3", reportJson(fleet.report("station3"))},
        {"runs", toJson(fleet.runs(results))},
        {"station_holds", toJson(planted.stationHolds())},
        {"victim_holds", QString::fromStdString(readText(planted.victim))},
        {"results", results},
        {"victim", planted.victim},
        {"station", planted.stationDir},
    };
    ASSERT_TRUE(writeFile(keptPath("first.output"), QByteArray::fromStdString(first.output)));
    ASSERT_TRUE(writeFile(keptPath("first.json"), QJsonDocument(facts).toJson()));
    // The run went through the play to its recap; what it says is the case's.
    EXPECT_EQ(first.recap.size(), threeStations.size()) << first.output;
}

// The second run, from the same folder (inventory, station, results) over
// the same stations. Their boards start afresh, each reporting the versions
// its board reported once the first run was done.
TEST_F(FleetOnAnsible, RunsThePlaybookAgainOverThreeStations)
{
    const QJsonObject facts = readJson(keptPath("first.json"));
    ASSERT_FALSE(facts.isEmpty()) << "no record of the first run: FleetOnAnsible.RunsThePlaybookOverThreeStations "
                                     "makes it, and ctest runs it first";
    std::vector<Station> stations = threeStations;
    for (Station& station : stations) {
        if (station.simOptions == std::vector<std::string> {"--mute"})
            continue;
        const std::string versions = facts[QString::fromStdString(station.name)]["versions"].toString().toStdString();
        ASSERT_EQ(versions.size(), 4u) << station.name;
        station.simOptions = {"--versions", versions};
    }
    Fleet fleet(stations, folderName, Fleet::Kept::AsItIs);
    const PlaybookRun second = fleet.play();
    const QJsonObject again {
        {"exit", second.exitCode},
        {"station1", reportJson(fleet.report("station1"))},
        {"station2", reportJson(fleet.report("station2"))},
    };
    ASSERT_TRUE(writeFile(keptPath("second.output"), QByteArray::fromStdString(second.output)));
    ASSERT_TRUE(writeFile(keptPath("second.json"), QJsonDocument(again).toJson()));
    EXPECT_EQ(second.recap.size(), stations.size()) << second.output;
}

TEST_F(FleetOnAnsible, WritesWhereNeededFailsTheSilentBoardAndKeepsEveryRun)
{
    const std::optional<ThreeStations> read = keptRuns();
    ASSERT_TRUE(read) << "no record of the runs: FleetOnAnsible.RunsThePlaybookOverThreeStations and "
                         "FleetOnAnsible.RunsThePlaybookAgainOverThreeStations make it, and ctest runs them first";
    ThreeStations kept = *read;
    const std::string silent = kept.silentLink;
    const QString resultsAfterFirst = keptPath("results-after-first");

    // The first run: two boards written, the silent one failed with its
    // verdict's message and hint, in one line.
    PlaybookRun& first = kept.first;
    EXPECT_EQ(first.exitCode, 2) << first.output;
    EXPECT_EQ(first.recap["station1"].changed, 1) << first.output;
    EXPECT_EQ(first.recap["station1"].failed, 0);
    EXPECT_EQ(first.recap["station2"].changed, 1);
    EXPECT_EQ(first.recap["station2"].failed, 0);
    EXPECT_EQ(first.recap["station3"].changed, 0);
    EXPECT_EQ(first.recap["station3"].failed, 1);
    const QJsonObject silentVerdict = readJson(resultsAfterFirst + "/station3.json");
    EXPECT_EQ(fatalLine(first.output, "station3"),
              "fatal: [station3]: FAILED! => {\"changed\": false, \"msg\": \"" + expectedFailure(silentVerdict) + "\"}")
        << first.output;
    EXPECT_FALSE(silentVerdict["hints"].toArray().isEmpty());
    EXPECT_EQ(occurrences(first.output, "fatal: "), 1) << first.output;
    EXPECT_FALSE(contains(first.output, "stdout")) << first.output;
    const KeptReport written1 = kept.first1;
    const KeptReport written2 = kept.first2;
    EXPECT_EQ(written1.m1.erases, 1);
    EXPECT_EQ(written1.m1.lines, imageRecords());
    EXPECT_EQ(written1.m2.erases, 0);
    EXPECT_EQ(written2.m2.erases, 1);
    EXPECT_EQ(written2.m2.lines, headImageRecords());
    EXPECT_EQ(written2.m1.erases, 0);
    EXPECT_EQ(kept.first3.erases, 0);

    const QStringList afterFirst = kept.runsAfterFirst;
    ASSERT_EQ(afterFirst.size(), 1) << first.output;
    // What the first run left, as it was before the second run.
    const QString run1 = resultsAfterFirst + "/runs/" + afterFirst[0];
    const auto latest = [&](const char* station) { return readJson(resultsAfterFirst + "/" + station + ".json"); };
    EXPECT_EQ(latest("station1")["result"].toString().toStdString(), "success");
    EXPECT_EQ(latest("station1")["versions_after"].toObject()["bank1"].toString().toStdString(), "5.6");
    EXPECT_EQ(latest("station1")["run"].toString(), afterFirst[0]);
    EXPECT_EQ(latest("station2")["result"].toString().toStdString(), "success");
    EXPECT_EQ(latest("station2")["bank"].toInt(), 2);
    EXPECT_EQ(latest("station3")["result"].toString().toStdString(), "no_reply");
    EXPECT_EQ(latest("station3")["exit_code"].toInt(), 4);
    EXPECT_EQ(latest("station3")["message"].toString().toStdString(), "no reply from the board on " + silent);
    EXPECT_EQ(readJson(run1 + "/station1.json"), latest("station1"));
    // The raw output stays with the run, for support.
    const std::string output1 = readText(run1 + "/station1.output");
    EXPECT_TRUE(contains(output1, "\"event\":\"progress\"")) << output1;
    EXPECT_TRUE(contains(output1, "\"event\":\"verdict\"")) << output1;
    const std::string log1 = readText(run1 + "/station1.log");
    EXPECT_TRUE(contains(log1, "write ended: complete")) << log1;
    EXPECT_TRUE(contains(log1, "verdict: success (exit 0)")) << log1;
    EXPECT_EQ(readText(resultsAfterFirst + "/station1.log"), log1);
    EXPECT_TRUE(contains(readText(run1 + "/station3.log"), "verdict: no_reply (exit 4)"));
    // Nothing left on the station, nothing written through the planted link.
    EXPECT_EQ(kept.victimAfterFirst, "untouched\n");
    EXPECT_EQ(kept.stationAfterFirst, QStringList {"ktr06-station1.log"});

    // The second run: the two boards already hold the firmware; nothing is
    // written, nothing reported changed; the silent board fails again. The
    // first run's verdicts and logs stay as they were.
    PlaybookRun& second = kept.second;
    EXPECT_EQ(second.exitCode, 2) << second.output;
    EXPECT_EQ(second.recap["station1"].changed, 0) << second.output;
    EXPECT_EQ(second.recap["station1"].failed, 0);
    EXPECT_EQ(second.recap["station2"].changed, 0);
    EXPECT_EQ(second.recap["station2"].failed, 0);
    EXPECT_EQ(second.recap["station3"].failed, 1);
    // The boards of the second run came afresh, reporting what the first
    // run left them reporting: all they received is the second run's.
    const KeptReport again1 = kept.second1;
    const KeptReport again2 = kept.second2;
    EXPECT_EQ(again1.versions, written1.versions);
    EXPECT_EQ(again2.versions, written2.versions);
    EXPECT_EQ(again1.erases, 0) << "a second erase";
    EXPECT_EQ(again2.erases, 0) << "a second erase";
    EXPECT_EQ(again1.probes, 1);
    EXPECT_EQ(again1.bytesReceived, 6) << "more than one probe command";

    const QString results = kept.results;
    const QStringList afterSecond = QDir(results + "/runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(afterSecond.size(), 2) << second.output;
    EXPECT_EQ(afterSecond[0], afterFirst[0]);
    const QString run2 = results + "/runs/" + afterSecond[1];
    const auto latestNow = [&](const char* station) { return readJson(results + "/" + station + ".json"); };
    for (const char* station : {"station1", "station2"}) {
        SCOPED_TRACE(station);
        EXPECT_EQ(
            readJson(results + "/runs/" + afterFirst[0] + "/" + station + ".json")["result"].toString().toStdString(),
            "success");
        EXPECT_EQ(readJson(run2 + "/" + station + ".json")["result"].toString().toStdString(), "unchanged");
        EXPECT_EQ(latestNow(station)["result"].toString().toStdString(), "unchanged");
        EXPECT_EQ(latestNow(station)["run"].toString(), afterSecond[1]);
    }
    EXPECT_TRUE(contains(readText(results + "/runs/" + afterFirst[0] + "/station2.log"), "verdict: success (exit 0)"));
    const std::string log2 = readText(run2 + "/station2.log");
    EXPECT_TRUE(contains(log2, "verdict: unchanged (exit 0): bank 2 already holds firmware 5.6")) << log2;
    EXPECT_FALSE(contains(log2, "verdict: success")) << log2;
    EXPECT_EQ(readText(kept.victim), "untouched\n");
    EXPECT_EQ(kept.stationNow(), QStringList {"ktr06-station1.log"});
}

} // namespace
