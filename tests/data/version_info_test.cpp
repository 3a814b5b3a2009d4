// The firmware version the program names is the newest entry of its history;
// its own version is the project's.
#include "data/version_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct HistoryCase {
    const char* name;
    const char* history;
    const char* version;
};

const HistoryCase historyCases[] = {
    {"LastEntryWins", "V 1.0 16/04/09 : first.\nV 1.1 02/05/09 : second.\n", "V1.1"},
    {"LowerCaseMark", "V 5.1 01/01/19 : a\nv 5.2 04/12/19 : b\n", "V5.2"},
    {"LetterAfterTheNumber", "V 5.4 15/01/21 : a\nV 5.4b 09/03/21: urgent\n", "V5.4b"},
    {"ContinuationLinesAreNotEntries", "V 5.6 22/04/22: a\n                 V 9.9 in a sentence\n", "V5.6"},
    {"CarriageReturns", "V 2.0 01/01/10 : a\r\nV 2.1 02/01/10 : b\r\n", "V2.1"},
    {"NoBlankAfterTheMark", "V 3.0 01/01/12 : a\nV3.1 01/01/13: b", "V3.1"},
    {"AWordStartingWithVIsNoEntry", "V 4.0 01/01/14 : a\nVersão nova\n", "V4.0"},
    {"NoEntry", "nothing here\n", ""},
    {"Empty", "", ""},
};

class NewestHistoryVersion : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(NewestHistoryVersion, IsTheLastEntrysVersion)
{
    EXPECT_EQ(embedded::newestHistoryVersion(GetParam().history), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Histories, NewestHistoryVersion, ::testing::ValuesIn(historyCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(VersionInfo, TheCarriedFirmwareIsTheHistorysNewest)
{
    EXPECT_EQ(embedded::carriedFirmwareVersion(), "V5.6");
    EXPECT_EQ(embedded::carriedFirmwareText(), "Firmware V5.6 M7.0");
}

// The updater's version comes from the project's (KTR_PROJECT_VERSION is what
// CMake has, handed to this test on its own): in full where a program names
// itself, as major.minor in the window's texts.
TEST(VersionInfo, TheUpdatersVersionIsTheProjects)
{
    const std::string project = KTR_PROJECT_VERSION;
    ASSERT_EQ(std::count(project.begin(), project.end(), '.'), 2) << project;
    const std::string majorMinor = project.substr(0, project.rfind('.'));
    EXPECT_EQ(embedded::UpdaterFullVersion, project);
    EXPECT_EQ(embedded::UpdaterVersion, majorMinor);
    EXPECT_EQ(embedded::updaterVersionText(), "Atualizador Vr. " + majorMinor);
    EXPECT_EQ(embedded::versionReport("ktr06-flash"), "ktr06-flash " + project + " (Firmware V5.6 M7.0)\n");
}

} // namespace
