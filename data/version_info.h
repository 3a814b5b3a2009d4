#pragma once
// The versions the program states about itself: its own, the board loader it
// speaks to, and the firmware it carries (the newest entry of the carried
// version history).
#include <string>
#include <string_view>

namespace embedded {

inline constexpr std::string_view UpdaterVersion = "1.4";
inline constexpr std::string_view MonitorVersion = "7.0";

// "Atualizador Vr. 1.4", as the window's status bar names the updater.
std::string updaterVersionText();

// The version of the last entry of a version history ("V 5.6 22/04/22: ..."
// gives "V5.6"); empty when the text holds no entry.
std::string newestHistoryVersion(std::string_view history);

// "V5.6" for the carried firmware.
std::string carriedFirmwareVersion();

// "Firmware V5.6 M7.0": the carried firmware and the loader version it is for.
std::string carriedFirmwareText();

// What --version prints: the updater's version text and the carried
// firmware's, one a line.
std::string versionReport();

} // namespace embedded
