#pragma once
// The versions the program states about itself: its own (from the project's
// version, see project_version.h), the board loader it speaks to, and the
// firmware it carries (the newest entry of the carried version history).
#include "data/project_version.h"

#include <string>
#include <string_view>

namespace embedded {

// "1.4.0": what the packages and --version name.
inline constexpr std::string_view UpdaterFullVersion = KTR_VERSION;
// "1.4": what the window names.
inline constexpr std::string_view UpdaterVersion = KTR_VERSION_MAJOR_MINOR;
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

// What --version prints: the program's name, its full version and the carried
// firmware beside it ("ktr06-flash 1.4.0 (Firmware V5.6 M7.0)"), one line.
std::string versionReport(std::string_view program);

} // namespace embedded
