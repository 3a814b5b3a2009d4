// The Windows installer under Wine: a silent install for the user alone puts
// the programs, the README and the licence in the chosen folder, a Start-menu
// shortcut and an "Apps & features" entry with version and publisher; the
// window starts from where it was installed; a silent uninstall leaves nothing.
//
// What Wine cannot show: the UAC prompt a per-machine installer would raise
// (this one asks for none), how Explorer draws the shortcut's icon, and the
// Settings page itself.
#include "tests/windows/wine_session.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

const std::string Installer = wine::programPath("ktr06-updater-" KTR_VERSION "-setup.exe");
const char* const UninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\br.com.velquarin.KTR06Updater";

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Where a path of drive C: is in the prefix.
std::string onDriveC(const std::string& windowsRelative)
{
    std::string path = wine::prefix() + "/drive_c/" + windowsRelative;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string startMenuShortcut()
{
    const passwd* user = ::getpwuid(::geteuid());
    return onDriveC(std::string("users/") + (user ? user->pw_name : "root")
                    + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KTR06 Updater.lnk");
}

WineRun registryEntry()
{
    return wine::run({"reg", "query", UninstallKey}, {}, 60000);
}

// The uninstaller copies itself away and runs from there, so its own process
// ends before the files are gone: wait for the folder to go (other tests may
// keep Wine's server busy, so its end says nothing of this run).
bool waitUntilGone(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

TEST(WineInstaller, SilentInstallStartAndUninstallLeaveNothing)
{
    if (!exists(Installer))
        GTEST_SKIP() << "no installer: the Windows window is built only with the Qt kit; build it with "
                        "tools/build-qt-windows (some 20 minutes), then build again";
    // NSIS takes /D= only last and unquoted, and Wine quotes an argument with
    // blanks: the folder has none.
    const std::string folder = "ktr06-installer-test\\KTR06-Updater";
    const std::string installed = onDriveC(folder);

    WineRun install = wine::run({Installer, "/S", "/D=C:\\" + folder}, {}, 120000);
    ASSERT_EQ(install.exitCode, 0) << describe(install);
    for (const char* file : {"ktr06-updater.exe", "ktr06-flash.exe", "LEIA-ME.txt", "LICENCA.txt", "uninstall.exe"})
        EXPECT_TRUE(exists(installed + "/" + file)) << file;
    EXPECT_TRUE(exists(startMenuShortcut()));
    const WineRun entry = registryEntry();
    ASSERT_EQ(entry.exitCode, 0) << describe(entry);
    EXPECT_NE(entry.out.find("DisplayVersion    REG_SZ    " KTR_VERSION), std::string::npos) << entry.out;
    EXPECT_NE(entry.out.find("Publisher    REG_SZ    Velquarin"), std::string::npos) << entry.out;
    EXPECT_NE(entry.out.find("QuietUninstallString"), std::string::npos) << entry.out;

    // The window from where it was installed: its version, without a display.
    const WineRun version = wine::run({"C:\\" + folder + "\\ktr06-updater.exe", "--version"}, {}, 60000);
    EXPECT_EQ(version.exitCode, 0) << describe(version);
    EXPECT_NE(version.out.find(KTR_VERSION), std::string::npos) << describe(version);
    // And ktr06-flash.exe beside it.
    const WineRun flash = wine::run({"C:\\" + folder + "\\ktr06-flash.exe", "--version"}, {}, 60000);
    EXPECT_EQ(flash.exitCode, 0) << describe(flash);

    WineRun uninstall = wine::run({"C:\\" + folder + "\\uninstall.exe", "/S"}, {}, 120000);
    ASSERT_EQ(uninstall.exitCode, 0) << describe(uninstall);
    EXPECT_TRUE(waitUntilGone(installed)) << "the program's folder is left";
    EXPECT_FALSE(exists(startMenuShortcut())) << "the shortcut is left";
    EXPECT_NE(registryEntry().exitCode, 0) << "the Apps & features entry is left";
}
