// ktr06-flash.exe as a Windows user meets it, under Wine: paths with accents
// and letters outside Latin-1, a console that shows the accents and keeps its
// code page, redirected output in UTF-8, a missing or busy COM port worded
// for Windows, a Notepad "UTF-8" hex file, "COM10:", a folder as --image, the
// ports' friendly names and a double-click from Explorer.
#include "loader/firmware_image.h"
#include "tests/simsupport/short_images.h"
#include "tests/simsupport/sim_process.h"
#include "tests/windows/wine_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string FlashExe = wine::programPath("ktr06-flash.exe");
const std::string Portuguese = "LC_ALL=pt_BR.UTF-8";

WineRun runExe(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    std::vector<std::string> all {FlashExe};
    all.insert(all.end(), args.begin(), args.end());
    return wine::run(all, environment, 240000);
}

WineRun runLinux(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    std::vector<std::string> all {KTR_LINUX_FLASH};
    all.insert(all.end(), args.begin(), args.end());
    return wine::runNative(all, environment, 240000);
}

// Whether the bytes are well-formed UTF-8 (no stray ANSI byte such as 0xE3).
bool isUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x6  ? 2
                                   : (byte >> 4) == 0xE  ? 3
                                   : (byte >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

std::string hexBytes(const std::string& text)
{
    std::string hex;
    char part[4];
    for (const char c : text) {
        std::snprintf(part, sizeof part, "%02x ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        hex += part;
    }
    return hex;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The image as an Intel HEX text, one record a line.
std::string hexText(const loader::FirmwareImage& image, const std::string& lineEnd = "\n")
{
    std::string text;
    for (const std::string& line : recordLinesOf(image))
        text += line + lineEnd;
    return text;
}

// A folder on the prefix's drive C: its Linux path and the path a Windows user types.
struct WindowsFolder {
    std::string linuxPath;
    std::string windowsPath;
};

WindowsFolder folderOnDriveC(const std::string& relative)
{
    WindowsFolder folder {wine::prefix() + "/drive_c/" + relative, "C:\\" + relative};
    std::replace(folder.windowsPath.begin(), folder.windowsPath.end(), '/', '\\');
    fs::remove_all(folder.linuxPath);
    fs::create_directories(folder.linuxPath);
    return folder;
}

// The JSON verdict line of a run's standard output.
nlohmann::json verdictOf(const std::string& out)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == "verdict")
            return event;
    }
    return {};
}

const std::string TcpHost = "127.0.0.1:";

// The program as cmd.exe names it: on drive Z:, Wine's view of the Linux root.
std::string windowsPathOf(const std::string& linuxPath)
{
    std::string path = "Z:" + linuxPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// --image and --log under folders a Windows user has: accents in the ANSI
// code page, and a letter (Ł) it has not at all. The bank ends equal to the
// image and the log is where it was asked for.
class WineAccentedPaths : public testing::TestWithParam<const char*> {};

TEST_P(WineAccentedPaths, ImageAndLogAreFound)
{
    const WindowsFolder folder = folderOnDriveC(GetParam());
    const loader::FirmwareImage& image = firstBurstsOfCarriedImage(2);
    writeFile(folder.linuxPath + "/firmware nova.hex", hexText(image, "\r\n"));
    SimProcess sim(withQuickErase({}), false, true);
    const WineRun run
        = runExe({"--host", TcpHost + std::to_string(sim.tcpPort()), "write", "--bank", "1", "--yes", "--json",
                  "--image", folder.windowsPath + "\\firmware nova.hex", "--log", folder.windowsPath + "\\sessão.log"});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(verdictOf(run.out).value("bank_state", ""), "whole") << describe(run);
    const SimReport report = sim.stop();
    EXPECT_EQ(report.m1.lines, recordLinesOf(image));
    const std::string log = readFile(folder.linuxPath + "/sessão.log");
    EXPECT_NE(log.find("verdict: success"), std::string::npos) << log;
    EXPECT_NE(log.find(folder.windowsPath + "\\firmware nova.hex"), std::string::npos) << log;
    std::printf("%s: bank 1 holds the %zu records of %s\\firmware nova.hex; log %zu bytes\n", GetParam(),
                report.m1.lines.size(), folder.windowsPath.c_str(), log.size());
}

INSTANTIATE_TEST_SUITE_P(Folders, WineAccentedPaths, testing::Values("users/técnico/Área de Trabalho", "Firmware/Łódź"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return param.index == 0 ? std::string("AccentsInTheAnsiCodePage")
                                                     : std::string("LetterOutsideTheAnsiCodePage");
                         });

// "OPÇÕES" as UTF-8.
const std::string Options = "OP\xC3\x87\xC3\x95"
                            "ES";

// Wine's console writes to a terminal in the charset of the Linux locale, and
// takes its display language from that locale too: a pt_BR.UTF-8 locale of
// the tests' own (localedef, once) gives both where the machine has none.
// Empty when it cannot be made.
std::string portugueseLocaleFolder()
{
    static const std::string folder = [] {
        const std::string dir = std::string(KTR_WINE_PREFIX) + "-locale";
        if (!fs::exists(dir + "/pt_BR.UTF-8/LC_CTYPE")) {
            fs::create_directories(dir);
            const std::string make = "localedef -i pt_BR -f UTF-8 '" + dir + "/pt_BR.UTF-8' >/dev/null 2>&1";
            [[maybe_unused]] const int status = std::system(make.c_str());
        }
        return fs::exists(dir + "/pt_BR.UTF-8/LC_CTYPE") ? dir : std::string();
    }();
    return folder;
}

// On Wine's console (a pseudo-terminal here) the help shows its accents:
// written as characters, since the console's code page is not UTF-8 and
// nobody changes it; the same text redirected to a file is UTF-8 bytes.
TEST(WineConsole, AccentsShowOnTheConsoleAndAreUtf8InAFile)
{
    const std::string locales = portugueseLocaleFolder();
    if (locales.empty())
        GTEST_SKIP() << "localedef cannot make a pt_BR.UTF-8 locale here";
    const WineRun console = wine::runOnTerminal({FlashExe, "--help"}, {"LOCPATH=" + locales, Portuguese}, 120000);
    EXPECT_EQ(console.exitCode, 0) << describe(console);
    const std::size_t shown = console.out.find(Options);
    ASSERT_NE(shown, std::string::npos) << describe(console);
    // Bytes read as the ANSI code page and shown again: "OPÃ‡Ã•ES".
    EXPECT_EQ(console.out.find("OP\xC3\x83"), std::string::npos) << describe(console);

    const WineRun file = runExe({"--help"}, {Portuguese});
    EXPECT_EQ(file.exitCode, 0) << describe(file);
    const std::size_t written = file.out.find(Options);
    ASSERT_NE(written, std::string::npos) << describe(file);
    EXPECT_TRUE(isUtf8(file.out));
    std::printf("console: %s\nfile:    %s\n", hexBytes(console.out.substr(shown, Options.size())).c_str(),
                hexBytes(file.out.substr(written, Options.size())).c_str());
}

// What a terminal shows of Wine's console output: its control sequences
// dropped, a cursor move forward (how it draws blanks) as that many blanks.
std::string screenText(const std::string& shown)
{
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\r')
            continue;
        if (shown[i] != '\x1b' || i + 1 >= shown.size() || shown[i + 1] != '[') {
            text += shown[i];
            continue;
        }
        std::size_t end = i + 2;
        while (end < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[end])))
            ++end;
        if (end < shown.size() && shown[end] == 'C') {
            const std::string count = shown.substr(i + 2, end - i - 2);
            text.append(count.empty() ? 1 : static_cast<std::size_t>(std::atoi(count.c_str())), ' ');
        }
        i = end;
    }
    return text;
}

// The console's code pages are the same before and after a run, and not the
// UTF-8 one: a program that switched them would leave them switched for the
// console's next programs. link-check.exe reads them on the same console.
TEST(WineConsole, CodePageIsLeftAsItWas)
{
    const std::string pages = windowsPathOf(wine::programPath("link-check.exe")) + " code-pages";
    const WineRun run = wine::runOnTerminal(
        {"cmd", "/c", pages + " & " + windowsPathOf(FlashExe) + " --help & " + pages}, {"LC_ALL=C"}, 120000);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    const std::string screen = screenText(run.out);
    std::vector<std::string> seen;
    for (std::size_t at = screen.find("input code page "); at != std::string::npos;
         at = screen.find("input code page ", at + 1))
        seen.push_back(screen.substr(at, screen.find('\n', at) - at));
    ASSERT_EQ(seen.size(), 2u) << describe(run);
    EXPECT_EQ(seen[0], seen[1]) << describe(run);
    EXPECT_EQ(seen[1].find("65001"), std::string::npos) << describe(run);
    EXPECT_NE(screen.find("ktr06-flash --port COM3 probe"), std::string::npos) << describe(run);
    std::printf("before: %s\nafter:  %s\n", seen[0].c_str(), seen[1].c_str());
}

// A COM port that is not there, in Portuguese: the system's words and the
// hint with their accents in UTF-8 on standard error, in the log and in the
// JSON verdict; no Linux advice.
TEST(WineSerialErrors, MissingComPortInPortuguese)
{
    const WindowsFolder folder = folderOnDriveC("ktr06-missing-port");
    const WineRun run
        = runExe({"--port", "COM249", "probe", "--json", "--log", folder.windowsPath + "\\placa.log"}, {Portuguese});
    EXPECT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_TRUE(isUtf8(run.err)) << hexBytes(run.err);
    EXPECT_NE(run.err.find("Não existe essa porta COM neste computador"), std::string::npos) << describe(run);
    EXPECT_EQ(run.err.find("dialout"), std::string::npos) << describe(run);
    const std::string log = readFile(folder.linuxPath + "/placa.log");
    EXPECT_TRUE(isUtf8(log)) << hexBytes(log);
    EXPECT_NE(log.find("COM249"), std::string::npos) << log;
    const nlohmann::json verdict = verdictOf(run.out);
    ASSERT_TRUE(verdict.is_object()) << describe(run);
    const std::string message = verdict.value("message", "");
    EXPECT_TRUE(isUtf8(run.out));
    EXPECT_EQ(message.find("\xEF\xBF\xBD"), std::string::npos) << message; // U+FFFD, a byte that was not UTF-8
    EXPECT_NE(message.find("COM249"), std::string::npos) << message;
    std::printf("stderr: %s", run.err.c_str());
}

// A COM port Windows refuses (error 5, which Windows gives for a port another
// program holds): the hint says to close that program, in Windows' terms, and
// nothing of Linux groups. Wine opens a COM port twice where Windows would
// not, so the refusal comes from a COM port Wine cannot open as a device (a
// folder behind it), which Wine refuses with the same code.
TEST(WineSerialErrors, RefusedPortSaysWhoToClose)
{
    const WindowsFolder folder = folderOnDriveC("ktr06-refused-port");
    MappedComPort port(folder.linuxPath);
    const WineRun run = runExe({"--port", port.name(), "probe", "--json"}, {"LC_ALL=C"});
    EXPECT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_EQ(verdictOf(run.out).value("system_error", 0), 5) << describe(run);
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << describe(run);
    EXPECT_EQ(run.err.find("usermod"), std::string::npos) << describe(run);
    EXPECT_EQ(run.err.find("dialout"), std::string::npos) << describe(run);
    EXPECT_EQ(run.err.find("log out"), std::string::npos) << describe(run);
}

// "COM10:", as older tools write a port, is the port COM10.
TEST(WineSerialNames, ComNameWithAColon)
{
    SimProcess sim(withQuickErase({}), true, false);
    MappedComPort port(sim.ptyPath());
    const WineRun run = runExe({"--port", port.name() + ":", "probe", "--json"});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(verdictOf(run.out).value("result", ""), "success") << describe(run);
}

enum class System { Linux, Windows };

// A hex file Notepad saved as "UTF-8" (a byte-order mark, CR LF) is written
// like any other, on both systems.
TEST(WineImageFiles, ByteOrderMarkIsSkippedOnBothSystems)
{
    const WindowsFolder folder = folderOnDriveC("ktr06-bom");
    const loader::FirmwareImage& image = firstBurstsOfCarriedImage(1);
    const std::string linuxFile = folder.linuxPath + "/notepad.hex";
    writeFile(linuxFile, "\xEF\xBB\xBF" + hexText(image, "\r\n"));
    for (const System system : {System::Linux, System::Windows}) {
        SimProcess sim(withQuickErase({}), false, true);
        const std::vector<std::string> args {"--host",
                                             TcpHost + std::to_string(sim.tcpPort()),
                                             "write",
                                             "--bank",
                                             "2",
                                             "--yes",
                                             "--json",
                                             "--image",
                                             system == System::Linux ? linuxFile
                                                                     : folder.windowsPath + "\\notepad.hex"};
        const WineRun run = system == System::Linux ? runLinux(args) : runExe(args);
        EXPECT_EQ(run.exitCode, 0) << describe(run);
        EXPECT_EQ(sim.stop().m2.lines, recordLinesOf(image));
    }
}

// A folder given as --image is named a folder, in the same words on both systems.
TEST(WineImageFiles, FolderAsImageSaysItIsAFolder)
{
    const WindowsFolder folder = folderOnDriveC("ktr06-folder/firmware");
    for (const System system : {System::Linux, System::Windows}) {
        SimProcess sim(withQuickErase({}), false, true);
        const std::vector<std::string> args {
            "--host",  TcpHost + std::to_string(sim.tcpPort()),
            "write",   "--bank",
            "1",       "--yes",
            "--image", system == System::Linux ? folder.linuxPath : folder.windowsPath};
        const WineRun run = system == System::Linux ? runLinux(args, {"LC_ALL=C"}) : runExe(args, {"LC_ALL=C"});
        EXPECT_EQ(run.exitCode, 6) << describe(run);
        EXPECT_NE(run.err.find("it is a folder, not a file"), std::string::npos) << describe(run);
        EXPECT_EQ(sim.stop().m1.erases, 0);
    }
}

// `ports` names each port as Device Manager does, where the ports class has
// a device for it; COM1 gets one in the prefix here.
TEST(WinePorts, FriendlyNamesFromTheDeviceClass)
{
    const std::string instance = "HKLM\\System\\CurrentControlSet\\Enum\\ROOT\\PORTS\\0000";
    for (const std::vector<std::string>& add :
         {std::vector<std::string> {"reg", "add", instance, "/v", "ClassGUID", "/d",
                                    "{4D36E978-E325-11CE-BFC1-08002BE10318}", "/f"},
          std::vector<std::string> {"reg", "add", instance, "/v", "FriendlyName", "/d", "USB Serial Port (COM1)", "/f"},
          std::vector<std::string> {"reg", "add", instance + "\\Device Parameters", "/v", "PortName", "/d", "COM1",
                                    "/f"}}) {
        const WineRun added = wine::run(add, {}, 60000);
        ASSERT_EQ(added.exitCode, 0) << describe(added);
    }
    const WineRun run = runExe({"ports"});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_NE(run.out.find("COM1  -  USB Serial Port (COM1)"), std::string::npos) << describe(run);
    // A port without such a device keeps its driver's name.
    EXPECT_NE(run.out.find("COM240  -  \\Device\\Serial239"), std::string::npos) << describe(run);
}

// Opened with a double-click, the program has a console of its own: it says
// what it is and waits for a key before the console closes. From a command
// prompt (a console shared with it) the same start ends at once.
TEST(WineDoubleClick, OwnConsoleWaitsForAKey)
{
    // A key ends the wait, and so does Ctrl+C.
    for (const char* key : {"x", "\x03"}) {
        bool keyPressed = false;
        const WineRun alone
            = wine::runOnTerminal({FlashExe}, {"LC_ALL=C"}, 120000, [&](int terminal, const std::string& shown) {
                  if (shown.find("Press a key to close this window.") == std::string::npos)
                      return true;
                  keyPressed = ::write(terminal, key, 1) == 1;
                  return false;
              });
        EXPECT_TRUE(keyPressed) << describe(alone);
        EXPECT_FALSE(alone.timedOut) << describe(alone);
        EXPECT_EQ(alone.exitCode, 2) << describe(alone);
        EXPECT_NE(alone.out.find("--port COM3 probe"), std::string::npos) << describe(alone);
    }

    const WineRun fromPrompt = wine::runOnTerminal({"cmd", "/c", windowsPathOf(FlashExe)}, {"LC_ALL=C"}, 120000);
    EXPECT_FALSE(fromPrompt.timedOut) << describe(fromPrompt);
    EXPECT_EQ(fromPrompt.out.find("Press a key"), std::string::npos) << describe(fromPrompt);
    EXPECT_NE(fromPrompt.out.find("no command given"), std::string::npos) << describe(fromPrompt);
}

// The window's --help and --version reach the console it was started from.
// Windows gives a program of the GUI subsystem no standard streams on its
// starter's console; "start /wait" from a console starts it so under Wine
// too (a plain "wine ktr06-updater.exe" on a terminal would give it Wine's
// own console). The help speaks of the Windows desktop and ktr06-flash.exe,
// never of Linux's display variables, in the user's language.
TEST(WineHelp, WindowAnswersOnTheConsoleItWasStartedFrom)
{
    const std::string updater = wine::programPath("ktr06-updater.exe");
    if (!std::filesystem::exists(updater))
        GTEST_SKIP() << "no ktr06-updater.exe: the window is built with the Qt kit (tools/build-qt-windows)";
    const struct {
        const char* option;
        std::string language;
        std::vector<std::string> shown;
    } cases[] = {
        {"--help",
         "LC_ALL=C",
         {"Usage: ktr06-updater [--help] [--version]\n", "The window opens on the Windows desktop",
          "ktr06-flash.exe (ktr06-flash.exe --help)", "  -v, --version  Show the updater's"}},
        {"--help", Portuguese, {"Uso: ktr06-updater [--help] [--version]\n", "No Prompt de Comando"}},
        {"--version", "LC_ALL=C", {"ktr06-updater ", "(Firmware V"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.language);
        const WineRun run
            = wine::runOnTerminal({"start", "/wait", windowsPathOf(updater), c.option}, {c.language}, 120000);
        EXPECT_EQ(run.exitCode, 0) << describe(run);
        const std::string screen = screenText(run.out);
        for (const std::string& phrase : c.shown)
            EXPECT_NE(screen.find(phrase), std::string::npos) << phrase << "\n" << describe(run);
        EXPECT_EQ(screen.find("DISPLAY"), std::string::npos) << describe(run);
    }
}

// The help speaks of COM ports on Windows, and all of it is in Portuguese.
TEST(WineHelp, WindowsExamplesAndEveryWordTranslated)
{
    const WineRun run = runExe({"--help"}, {Portuguese});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_NE(run.out.find("ktr06-flash --port COM3 probe"), std::string::npos) << describe(run);
    EXPECT_EQ(run.out.find("/dev/"), std::string::npos) << describe(run);
    // The port's forms, wherever the line breaks to fit the console.
    std::string joined = run.out;
    for (std::size_t at; (at = joined.find("\r\n   ")) != std::string::npos;)
        joined.replace(at, joined.find_first_not_of(' ', at + 2) - at, " ");
    EXPECT_NE(joined.find("(COM3, COM10)"), std::string::npos) << describe(run);
    EXPECT_NE(run.out.find("[comando]"), std::string::npos) << describe(run);
    EXPECT_EQ(run.out.find("[command]"), std::string::npos) << describe(run);
    EXPECT_NE(run.out.find("--port <dispositivo>"), std::string::npos) << describe(run);
    EXPECT_EQ(run.out.find("<device>"), std::string::npos) << describe(run);
}

// Exit code 9 in Windows' terms (no signals there), and every line fits the
// Command Prompt's 80 columns, so that the console never breaks a word.
TEST(WineHelp, ExitCodesInWindowsTermsWithinEightyColumns)
{
    const struct {
        std::string language;
        const char* interrupted;
        const char* notSaid;
    } cases[] = {
        {Portuguese, "  9  parado por Ctrl+C, Ctrl+Break ou pelo fechamento da janela do console;", "sinal"},
        {"LC_ALL=C", "  9  stopped by Ctrl+C, Ctrl+Break or closing the console window; the bank", "signal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const WineRun run = runExe({"--help"}, {c.language});
        EXPECT_EQ(run.exitCode, 0) << describe(run);
        EXPECT_NE(run.out.find(c.interrupted), std::string::npos) << describe(run);
        EXPECT_EQ(run.out.find(c.notSaid), std::string::npos) << describe(run);
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto columns = std::count_if(line.begin(), line.end(),
                                               [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
            EXPECT_LE(columns, 79) << line;
        }
    }
}

} // namespace
