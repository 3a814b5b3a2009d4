// The Windows installer under Wine: a silent install for the user alone puts
// the programs and the README in the chosen folder, a Start-menu shortcut and
// an "Apps & features" entry under the window's own name, with version and
// publisher; the window starts from where it was installed; a silent
// uninstall leaves nothing. A copy of the folder left running stops an
// install or an uninstall with nothing changed, a non-zero exit and the
// reason in the outcome log, in the language of Windows.
//
// What Wine cannot show: the UAC prompt a per-machine installer would raise
// (this one asks for none), how Explorer draws the shortcut's icon, and the
// Settings page itself. These runs are silent: the pages and the Retry/Cancel
// box of an interactive run need a display.
#include "tests/windows/wine_session.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

const std::string Installer = wine::programPath("ktr06-updater-" KTR_VERSION "-setup.exe");
const char* const UninstallKey
    = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\br.com.velquarin.KTR06Updater";
// The name the window's title begins with, and so the Start menu's and
// "Apps & features"'.
const std::string ProductName = "Atualizador KTR06";
// The installer's exit code when a copy of the folder is running.
constexpr int RunningCopyExit = 3;
const std::vector<std::string> ShippedFiles {"ktr06-updater.exe", "ktr06-flash.exe", "LEIA-ME.txt", "uninstall.exe"};

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A program as the installer holds it: the build's without its symbols.
std::string shipped(const std::string& program)
{
    return wine::programPath("installer-stage/" + program);
}

// Compared without printing them: the programs are megabytes.
bool sameBytes(const std::string& path, const std::string& otherPath)
{
    return readFile(path) == readFile(otherPath);
}

void appendTo(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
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

std::string userFolder()
{
    const passwd* user = ::getpwuid(::geteuid());
    return onDriveC(std::string("users/") + (user ? user->pw_name : "root"));
}

std::string startMenu()
{
    return userFolder() + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/";
}

// Where the installers write their outcome: %TEMP% of the prefix's user, as
// the prefix's registry sets it (C:\users\<name>\Temp under Wine 8).
std::string outcomeLogPath()
{
    static const std::string path = [] {
        std::istringstream registry(readFile(wine::prefix() + "/user.reg"));
        const std::string key = "\"TEMP\"=\"C:\\\\";
        for (std::string line; std::getline(registry, line);)
            if (line.rfind(key, 0) == 0) {
                std::string folder = line.substr(key.size(), line.rfind('"') - key.size());
                for (std::size_t at; (at = folder.find("\\\\")) != std::string::npos;)
                    folder.erase(at, 1);
                return onDriveC(folder) + "/ktr06-updater-setup.log";
            }
        return userFolder() + "/AppData/Local/Temp/ktr06-updater-setup.log";
    }();
    return path;
}

// The outcome log: UTF-16 with a byte-order mark, given back in UTF-8
// without its line end; "" when there is none.
std::string outcomeLog()
{
    const std::string bytes = readFile(outcomeLogPath());
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xff\xfe") != 0)
        return bytes.empty() ? "" : "not UTF-16 with a byte-order mark: " + bytes;
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The "ProductName" of a program's version resource (what Explorer's
// Details tab shows), "" when it has none: the key and its value are UTF-16,
// the value after the key's end and the padding to four bytes.
std::string productNameOf(const std::string& path)
{
    const std::string bytes = readFile(path);
    const std::string key("P\0r\0o\0d\0u\0c\0t\0N\0a\0m\0e\0\0\0", 24);
    std::size_t at = bytes.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    while (at + 1 < bytes.size() && bytes[at] == '\0' && bytes[at + 1] == '\0')
        at += 2;
    std::string name;
    for (; at + 1 < bytes.size() && (bytes[at] != '\0' || bytes[at + 1] != '\0'); at += 2)
        name += bytes[at + 1] == '\0' && bytes[at] > 0 ? bytes[at] : '?';
    return name;
}

WineRun registryEntry()
{
    return wine::run({"reg", "query", UninstallKey}, {}, 60000);
}

// Waits, up to a minute, for `done`: other tests may keep Wine's server
// busy, so its end says nothing of the run waited for.
template <typename Condition>
bool waitFor(const Condition& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// NSIS takes /D= only last and unquoted, and Wine quotes an argument with
// blanks: the test folders have none.
WineRun installSilently(const std::string& folder, const std::vector<std::string>& environment = {},
                        const std::string& installer = Installer)
{
    ::unlink(outcomeLogPath().c_str());
    return wine::run({installer, "/S", "/D=C:\\" + folder}, environment, 120000);
}

// The uninstaller copies itself away and runs from there, so its own process
// ends (with 0) before the copy has done anything: its outcome is the log's
// line, waited for.
std::string uninstallSilently(const std::string& folder, const std::vector<std::string>& environment = {})
{
    ::unlink(outcomeLogPath().c_str());
    const WineRun run = wine::run({"C:\\" + folder + "\\uninstall.exe", "/S"}, environment, 120000);
    if (run.exitCode != 0)
        return "the uninstaller did not start: " + describe(run);
    if (!waitFor([] { return !outcomeLog().empty(); }))
        return "no outcome logged";
    return outcomeLog();
}

// A test's folder as it was before the test: uninstalled, and whatever an
// earlier run that failed left there removed.
void removeSilently(const std::string& folder)
{
    if (exists(onDriveC(folder) + "/uninstall.exe"))
        uninstallSilently(folder);
    std::filesystem::remove_all(onDriveC(folder));
}

std::map<std::string, std::string> folderContents(const std::string& installed)
{
    std::map<std::string, std::string> contents;
    for (const auto& file : ShippedFiles)
        contents[file] = readFile(installed + "/" + file);
    return contents;
}

// The files whose bytes differ (or that went), named.
std::string changedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after)
{
    std::string changed;
    for (const auto& [file, bytes] : before)
        if (after.at(file) != bytes)
            changed += " " + file + (after.at(file).empty() ? " (gone)" : "");
    return changed;
}

// The process of this machine whose command line begins with `words` (a
// Windows program under Wine runs as a process of its own, under its own
// command line), or 0.
pid_t processRunning(const std::string& words)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string commandLine = readFile(entry.path().string() + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (commandLine.rfind(words, 0) == 0)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

} // namespace

TEST(WineInstaller, SilentInstallStartAndUninstallLeaveNothing)
{
    if (!exists(Installer))
        GTEST_SKIP() << "no installer: the Windows window is built only with the Qt kit; build it with "
                        "tools/build-qt-windows (some 20 minutes), then build again";
    const std::string folder = "ktr06-installer-test\\Atualizador-KTR06";
    const std::string installed = onDriveC(folder);
    removeSilently(folder);
    // What an install of the first versions left: the shortcut under their
    // English name goes with the update.
    appendTo(startMenu() + "KTR06 Updater.lnk", "");
    ASSERT_TRUE(exists(startMenu() + "KTR06 Updater.lnk"));

    WineRun install = installSilently(folder);
    ASSERT_EQ(install.exitCode, 0) << describe(install);
    for (const auto& file : ShippedFiles)
        EXPECT_TRUE(exists(installed + "/" + file)) << file;
    // The programs are the build's (without their symbols), byte for byte.
    for (const char* program : {"ktr06-updater.exe", "ktr06-flash.exe"})
        EXPECT_TRUE(sameBytes(installed + "/" + program, shipped(program))) << program;
    // No licence was granted, so none is shipped: no "LICENCA.txt" that says so.
    EXPECT_FALSE(exists(installed + "/LICENCA.txt"));
    EXPECT_TRUE(exists(startMenu() + ProductName + ".lnk"));
    EXPECT_FALSE(exists(startMenu() + "KTR06 Updater.lnk")) << "the first versions' shortcut is left";
    const WineRun entry = registryEntry();
    ASSERT_EQ(entry.exitCode, 0) << describe(entry);
    EXPECT_NE(entry.out.find("DisplayName    REG_SZ    " + ProductName + "\r\n"), std::string::npos) << entry.out;
    EXPECT_NE(entry.out.find("DisplayVersion    REG_SZ    " KTR_VERSION), std::string::npos) << entry.out;
    EXPECT_NE(entry.out.find("Publisher    REG_SZ    Velquarin"), std::string::npos) << entry.out;
    EXPECT_NE(entry.out.find("QuietUninstallString"), std::string::npos) << entry.out;
    EXPECT_NE(outcomeLog().find(ProductName + " " KTR_VERSION), std::string::npos) << outcomeLog();
    // Explorer's Details of the installer and of both programs say the same.
    for (const std::string& program : {Installer, installed + "/ktr06-updater.exe", installed + "/ktr06-flash.exe"})
        EXPECT_EQ(productNameOf(program), ProductName) << program;

    // The window from where it was installed: its version, without a display.
    const WineRun version = wine::run({"C:\\" + folder + "\\ktr06-updater.exe", "--version"}, {}, 60000);
    EXPECT_EQ(version.exitCode, 0) << describe(version);
    EXPECT_NE(version.out.find(KTR_VERSION), std::string::npos) << describe(version);
    // And ktr06-flash.exe beside it.
    const WineRun flash = wine::run({"C:\\" + folder + "\\ktr06-flash.exe", "--version"}, {}, 60000);
    EXPECT_EQ(flash.exitCode, 0) << describe(flash);

    const std::string removed = uninstallSilently(folder, {"LC_ALL=pt_BR.UTF-8"});
    EXPECT_NE(removed.find("desinstalado de C:\\" + folder), std::string::npos) << removed;
    EXPECT_TRUE(waitFor([&] { return !exists(installed); })) << "the program's folder is left";
    EXPECT_FALSE(exists(startMenu() + ProductName + ".lnk")) << "the shortcut is left";
    EXPECT_NE(registryEntry().exitCode, 0) << "the Apps & features entry is left";
}

// A file of the folder held open by another program when the uninstaller
// comes to it (as its own file is, on a busy computer, by the uninstaller
// that handed over to its copy and is still ending): it is asked for again
// until it is let go, and one never let go is named, with exit code 2,
// instead of "uninstalled" said over a folder that is still there. The file
// is held as the standard input of a ping.exe, for as long as that runs.
TEST(WineInstaller, AFileHeldOpenIsWaitedForThenNamed)
{
    if (!exists(Installer))
        GTEST_SKIP() << "no installer: it is built with the Qt kit (tools/build-qt-windows)";
    const std::string folder = "ktr06-installer-test\\Segurado";
    const std::string installed = onDriveC(folder);
    const std::string held = "C:\\" + folder + "\\uninstall.exe";

    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go during the uninstall" : "never let go");
        removeSilently(folder);
        ASSERT_EQ(installSilently(folder).exitCode, 0);
        WineRun uninstall;
        bool retrying = false;
        std::string outcome;
        pid_t ping = 0;
        const std::string pinging = "ping -n 600 127.0.0.1";
        const WineRun holder
            = wine::run({"cmd", "/c", pinging + " > nul < " + held}, {}, 300000, [&](pid_t, const std::string&) {
                  // cmd.exe opened the file before it started ping.exe.
                  ping = processRunning(pinging);
                  if (ping == 0)
                      return true;
                  ::unlink(outcomeLogPath().c_str());
                  uninstall = wine::run({held, "/S"}, {"LC_ALL=pt_BR.UTF-8"}, 120000);
                  if (letGo) {
                      // The copy has deleted what it could and asks for the rest again.
                      retrying
                          = waitFor([&] { return !exists(installed + "/ktr06-updater.exe") || !outcomeLog().empty(); })
                            && outcomeLog().empty();
                      ::kill(ping, SIGKILL);
                  }
                  waitFor([] { return !outcomeLog().empty(); });
                  outcome = outcomeLog();
                  // Once only: a process number comes back for another
                  // program once its own has ended (pid_max can be 32768).
                  if (!letGo)
                      ::kill(ping, SIGKILL);
                  return false;
              });
        // A machine that lets nobody send ICMP, not even to 127.0.0.1, ends
        // the ping at once: then nothing here holds the file.
        if (ping == 0 && !holder.timedOut && holder.elapsedMs < 60000)
            GTEST_SKIP() << "ping.exe could not run here to hold the file: " << describe(holder);
        ASSERT_NE(ping, 0) << describe(holder);
        EXPECT_EQ(uninstall.exitCode, 0) << describe(uninstall);
        if (letGo) {
            EXPECT_TRUE(retrying) << "the uninstall ended while the file was held: " << outcome;
            EXPECT_EQ(outcome, ProductName + " desinstalado de C:\\" + folder + ".");
            EXPECT_TRUE(waitFor([&] { return !exists(installed); })) << "the program's folder is left";
        } else {
            EXPECT_EQ(outcome, ProductName + " não foi desinstalado por completo de C:\\" + folder + ": " + held
                                   + " ficou, em uso por outro programa. Feche-o e rode o desinstalador de novo.");
            EXPECT_TRUE(exists(installed + "/uninstall.exe"));
            EXPECT_EQ(registryEntry().exitCode, 0) << "the Apps & features entry went with a file left";
        }
    }
    removeSilently(folder);
}

// No language picker: the installer speaks the language of Windows, English
// where that is English and Portuguese for every other.
TEST(WineInstaller, SpeaksTheLanguageOfWindowsWithoutAsking)
{
    if (!exists(Installer))
        GTEST_SKIP() << "no installer: it is built with the Qt kit (tools/build-qt-windows)";
    const std::string folder = "ktr06-installer-test\\Idioma";
    removeSilently(folder);
    const struct {
        const char* locale;
        const char* said;
    } cases[] = {
        {"LC_ALL=pt_BR.UTF-8", " instalado em C:\\"},
        {"LC_ALL=en_US.UTF-8", " installed in C:\\"},
        {"LC_ALL=es_ES.UTF-8", " instalado em C:\\"},
    };
    for (const auto& c : cases) {
        const WineRun install = installSilently(folder, {c.locale});
        EXPECT_EQ(install.exitCode, 0) << c.locale << ": " << describe(install);
        EXPECT_EQ(outcomeLog(), ProductName + " " KTR_VERSION + c.said + folder + ".") << c.locale;
    }
    removeSilently(folder);
}

// A copy of the folder left running when a new version comes: Windows will
// not let its file be replaced. The silent install then changes nothing,
// exits with 3 and says why; once the copy is closed, the same install puts
// the new version in place. The uninstaller, too, leaves a running copy's
// folder as it was.
//
// The running copy is a console program left open at the installed path: a
// ktr06-flash.exe opened with a double-click waits for a key, and runs at the
// window's path as well. What Windows refuses is writing to a running
// program's file, whatever the program; the window itself would need a
// display.
TEST(WineInstaller, RunningCopyStopsTheInstallUntilItIsClosed)
{
    if (!exists(Installer))
        GTEST_SKIP() << "no installer: it is built with the Qt kit (tools/build-qt-windows)";
    const std::string folder = "ktr06-installer-test\\Em-uso";
    const std::string installed = onDriveC(folder);
    const std::string windowsFolder = "C:\\" + folder;
    const struct {
        const char* file;
        std::string reason;
    } cases[] = {
        {"ktr06-updater.exe", "O " + ProductName + " está aberto (" + windowsFolder + "\\ktr06-updater.exe)."},
        {"ktr06-flash.exe", "O ktr06-flash.exe está em execução (" + windowsFolder + "\\ktr06-flash.exe)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        removeSilently(folder);
        WineRun first = installSilently(folder);
        ASSERT_EQ(first.exitCode, 0) << describe(first);
        // The copy there is an older one: other bytes, a console program at
        // both paths, so that it runs without a display.
        const std::string older = readFile(wine::programPath("ktr06-flash.exe")) + "older copy";
        for (const char* program : {"ktr06-updater.exe", "ktr06-flash.exe"})
            std::ofstream(installed + "/" + program, std::ios::binary | std::ios::trunc) << older;
        appendTo(installed + "/LEIA-ME.txt", "older copy");
        const auto before = folderContents(installed);

        WineRun whileRunning;
        std::string refusal;
        std::string uninstallWhileRunning;
        bool keyPressed = false;
        const WineRun held = wine::runOnTerminal(
            {windowsFolder + "\\" + c.file}, {"LC_ALL=C"}, 300000, [&](int terminal, const std::string& shown) {
                if (shown.find("Press a key to close this window.") == std::string::npos)
                    return true;
                whileRunning = installSilently(folder, {"LC_ALL=pt_BR.UTF-8"});
                refusal = outcomeLog();
                uninstallWhileRunning = uninstallSilently(folder, {"LC_ALL=pt_BR.UTF-8"});
                keyPressed = ::write(terminal, "x", 1) == 1;
                return false;
            });
        ASSERT_TRUE(keyPressed) << describe(held);
        EXPECT_FALSE(held.timedOut) << describe(held);

        EXPECT_EQ(whileRunning.exitCode, RunningCopyExit) << describe(whileRunning);
        EXPECT_EQ(refusal, ProductName + " " KTR_VERSION " não foi instalado em " + windowsFolder + ": " + c.reason
                               + " Nada foi alterado. Feche o programa e rode o instalador de novo.");
        EXPECT_NE(uninstallWhileRunning.find(ProductName + " não foi desinstalado de " + windowsFolder + ": " + c.reason
                                             + " Nada foi alterado."),
                  std::string::npos)
            << uninstallWhileRunning;
        EXPECT_EQ(changedFiles(before, folderContents(installed)), "") << "changed in the running copy's folder";
        EXPECT_EQ(registryEntry().exitCode, 0) << "the Apps & features entry went with the copy still there";
        EXPECT_TRUE(exists(startMenu() + ProductName + ".lnk"));

        // Closed: the same install puts the new version in place.
        WineRun afterClosing = installSilently(folder);
        EXPECT_EQ(afterClosing.exitCode, 0) << describe(afterClosing);
        for (const char* program : {"ktr06-updater.exe", "ktr06-flash.exe"})
            EXPECT_TRUE(sameBytes(installed + "/" + program, shipped(program))) << program;
        EXPECT_EQ(readFile(installed + "/LEIA-ME.txt").find("older copy"), std::string::npos) << "LEIA-ME.txt";
    }
    removeSilently(folder);
}

// A file the install cannot write for a reason other than a running copy (a
// folder in its place here) stops the install: it is never skipped with the
// install reported done.
TEST(WineInstaller, FileThatCannotBeWrittenFailsTheInstall)
{
    if (!exists(Installer))
        GTEST_SKIP() << "no installer: it is built with the Qt kit (tools/build-qt-windows)";
    const std::string folder = "ktr06-installer-test\\Bloqueado";
    const std::string installed = onDriveC(folder);
    removeSilently(folder);
    // An entry an earlier run left would hide the one this run must not make.
    wine::run({"reg", "delete", UninstallKey, "/f"}, {}, 60000);
    std::filesystem::create_directories(installed + "/LEIA-ME.txt");

    const WineRun install = installSilently(folder, {"LC_ALL=pt_BR.UTF-8"});
    EXPECT_NE(install.exitCode, 0) << describe(install);
    EXPECT_EQ(outcomeLog(), ProductName + " " KTR_VERSION " não foi instalado por completo em C:\\" + folder
                                + ": um arquivo não pôde ser gravado. Rode o instalador de novo.");
    const WineRun entry = registryEntry();
    EXPECT_EQ((entry.exitCode == 0 ? entry.out : "").find(folder), std::string::npos)
        << "an Apps & features entry for an install that stopped: " << entry.out;

    std::filesystem::remove_all(installed);
}

// Signing what ships (tools/sign-windows through the build's own packing
// steps), with a throw-away certificate authority and publisher made here
// by openssl: given the publisher's certificate and key, the programs are
// signed before the installer packs them, the uninstaller as makensis makes
// it, then the installer, and the zip's ktr06-flash.exe; every signature
// verifies against the throw-away authority, and the installed programs are
// the signed ones. Without a certificate the same steps sign nothing and
// succeed. No time-stamping server is named: nothing leaves this machine.
class WineInstallerSigning : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!exists(KTR_OSSLSIGNCODE) || !exists(KTR_OPENSSL))
            GTEST_SKIP() << "osslsigncode or openssl is missing (tools/install-deps installs them)";
        char pattern[] = "/tmp/ktr06-signing-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const std::string ca = m_dir + "/ca";
        const std::string publisher = m_dir + "/publisher";
        std::ofstream(m_dir + "/code-signing.ext") << "basicConstraints=CA:FALSE\n"
                                                      "keyUsage=critical,digitalSignature\n"
                                                      "extendedKeyUsage=codeSigning\n";
        for (const std::vector<std::string>& step : std::vector<std::vector<std::string>> {
                 {KTR_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
                  ca + ".crt", "-days", "2", "-subj", "/CN=Throw-away test authority", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
                 {KTR_OPENSSL, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", publisher + ".key", "-out",
                  publisher + ".csr", "-subj", "/CN=Throw-away publisher"},
                 {KTR_OPENSSL, "x509", "-req", "-in", publisher + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                  "-CAcreateserial", "-out", publisher + ".crt", "-days", "2", "-extfile", m_dir + "/code-signing.ext"},
                 // The same key with a password, as a publisher's often is.
                 {KTR_OPENSSL, "pkey", "-in", publisher + ".key", "-aes256", "-passout", "pass:s3nha-de-teste", "-out",
                  publisher + "-locked.key"},
             }) {
            const WineRun made = wine::runNative(step, {}, 60000);
            ASSERT_EQ(made.exitCode, 0) << describe(made);
        }
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // The build's step that makes the installer, into `folder` of the test's
    // own, with the signing variables given (and no time-stamping server).
    WineRun packInstaller(const std::string& folder, std::vector<std::string> signing) const
    {
        signing.push_back("KTR_SIGN_TIMESTAMP_URL=");
        return wine::runNative({KTR_CMAKE, "-DINPUTS=" + wine::programPath("installer-inputs.cmake"),
                                "-DSTAGE=" + folder + "/stage", "-DOUTFILE=" + folder + "/" + installerName(), "-P",
                                KTR_SOURCE_DIR "/cmake/windows_installer_pack.cmake"},
                               signing, 300000);
    }

    // The build's step that makes the zip, and the zip unpacked into
    // `folder`/unpacked.
    WineRun packZip(const std::string& folder, std::vector<std::string> signing) const
    {
        signing.push_back("KTR_SIGN_TIMESTAMP_URL=");
        const std::string zip = folder + "/ktr06-flash-win64.zip";
        const WineRun packed = wine::runNative(
            {KTR_CMAKE, "-DEXE=" + wine::programPath("ktr06-flash.exe"),
             "-DREADME=" KTR_SOURCE_DIR "/packaging/windows/README-windows.txt",
             "-DCOPYRIGHT=" KTR_SOURCE_DIR "/packaging/copyright", "-DSIGN_TOOL=" KTR_SOURCE_DIR "/tools/sign-windows",
             "-DSTAGE=" + folder + "/zip-stage", "-DZIP=" + zip, "-P", KTR_SOURCE_DIR "/cmake/windows_zip.cmake"},
            signing, 120000);
        if (packed.exitCode != 0)
            return packed;
        std::filesystem::create_directories(folder + "/unpacked");
        // cmake -E tar unpacks into the current folder.
        return wine::runNative(
            {"/bin/sh", "-c", "cd \"$0\" && \"$1\" -E tar xf \"$2\"", folder + "/unpacked", KTR_CMAKE, zip}, {}, 60000);
    }

    // osslsigncode's verdict on a file's signature, held against the
    // throw-away authority: "" when it verifies, otherwise what it said.
    std::string signatureProblem(const std::string& path) const
    {
        const WineRun verified
            = wine::runNative({KTR_OSSLSIGNCODE, "verify", "-CAfile", m_dir + "/ca.crt", "-in", path}, {}, 60000);
        if (verified.exitCode == 0 && verified.out.find("Signature verification: ok") != std::string::npos
            && verified.out.find("/CN=Throw-away publisher") != std::string::npos)
            return "";
        return path + ": " + describe(verified);
    }

    static std::string installerName() { return "ktr06-updater-" KTR_VERSION "-setup.exe"; }
    std::vector<std::string> publisherKey() const
    {
        return {"KTR_SIGN_CERT=" + m_dir + "/publisher.crt", "KTR_SIGN_KEY=" + m_dir + "/publisher.key",
                "KTR_SIGN_PASSWORD="};
    }

    std::string m_dir;
};

TEST_F(WineInstallerSigning, SignsWhatShipsWithTheGivenCertificate)
{
    const std::vector<std::string> lockedKey {"KTR_SIGN_CERT=" + m_dir + "/publisher.crt",
                                              "KTR_SIGN_KEY=" + m_dir + "/publisher-locked.key",
                                              "KTR_SIGN_PASSWORD=s3nha-de-teste"};
    const struct {
        const char* what;
        std::vector<std::string> signing;
    } keys[] = {
        {"a key without a password", publisherKey()},
        {"a key with a password", lockedKey},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.what);
        const std::string folder = m_dir + "/" + std::to_string(&key - keys);
        const WineRun zipped = packZip(folder, key.signing);
        ASSERT_EQ(zipped.exitCode, 0) << describe(zipped);
        EXPECT_EQ(signatureProblem(folder + "/unpacked/ktr06-flash.exe"), "");
        EXPECT_TRUE(exists(folder + "/unpacked/COPYRIGHT.txt"));
    }

    if (!exists(Installer))
        GTEST_SKIP() << "no installer: it is built with the Qt kit (tools/build-qt-windows)";
    const WineRun packed = packInstaller(m_dir, lockedKey);
    ASSERT_EQ(packed.exitCode, 0) << describe(packed);
    for (const std::string& file :
         {m_dir + "/stage/ktr06-updater.exe", m_dir + "/stage/ktr06-flash.exe", m_dir + "/" + installerName()})
        EXPECT_EQ(signatureProblem(file), "");
    // What the signed installer puts on the machine is signed: the programs
    // and the uninstaller the installer writes.
    const std::string folder = "ktr06-installer-test\\Assinado";
    const std::string installed = onDriveC(folder);
    removeSilently(folder);
    const WineRun install = installSilently(folder, {}, m_dir + "/" + installerName());
    ASSERT_EQ(install.exitCode, 0) << describe(install);
    for (const char* file : {"ktr06-updater.exe", "ktr06-flash.exe", "uninstall.exe"})
        EXPECT_EQ(signatureProblem(installed + "/" + file), "");
    removeSilently(folder);
}

// The build's own installer is the case when the build had no certificate
// (its signing-identity says so); the zip is packed here without one.
TEST_F(WineInstallerSigning, SignsNothingAndSucceedsWithoutACertificate)
{
    const WineRun zipped = packZip(m_dir, {"KTR_SIGN_CERT=", "KTR_SIGN_KEY=", "KTR_SIGN_PASSWORD="});
    ASSERT_EQ(zipped.exitCode, 0) << describe(zipped);
    std::vector<std::string> unsignedFiles {m_dir + "/unpacked/ktr06-flash.exe"};
    if (exists(Installer) && readFile(wine::programPath("signing-identity")) == "unsigned\n")
        unsignedFiles.insert(unsignedFiles.end(),
                             {shipped("ktr06-updater.exe"), shipped("ktr06-flash.exe"), Installer});
    for (const std::string& file : unsignedFiles) {
        const WineRun verified = wine::runNative({KTR_OSSLSIGNCODE, "verify", "-in", file}, {}, 60000);
        EXPECT_NE(verified.exitCode, 0) << file << ": " << describe(verified);
        EXPECT_NE((verified.out + verified.err).find("No signature found"), std::string::npos)
            << file << ": " << describe(verified);
    }
}

// Half a configuration is a mistake to report, not a build to ship unsigned.
TEST_F(WineInstallerSigning, CertificateWithoutItsKeyFailsThePacking)
{
    const WineRun zipped = packZip(m_dir, {"KTR_SIGN_CERT=" + m_dir + "/publisher.crt", "KTR_SIGN_KEY="});
    EXPECT_NE(zipped.exitCode, 0) << describe(zipped);
    EXPECT_NE(zipped.err.find("KTR_SIGN_KEY"), std::string::npos) << describe(zipped);
    EXPECT_FALSE(exists(m_dir + "/ktr06-flash-win64.zip"));
}
