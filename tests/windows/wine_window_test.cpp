// The window on Windows: ktr06-updater.exe's own MainWindow, driven through
// window-check.exe under Wine on an Xvfb display, against the simulator: its
// layout beside the Linux window's, a whole write over a mapped COM port and
// one across an address record over TCP, a missing COM port's error box,
// closing during a write and the port list (the system's error words are
// checked without a window: wine_error_words_test.cpp).
// Skipped when the Qt for Windows has not been built (tools/build-qt-windows).
//
// What Wine cannot show, and these tests do not claim: the look of a real
// Windows desktop (Wine draws its own frame and has no Arial, Verdana or Times
// New Roman of its own: the prefix replaces them with their metric twins, the
// fonts the Linux window uses), per-monitor scaling, SetupAPI's friendly names
// of real USB adapters, DTR/RTS and a real line's pacing.
#include "app/main_window.h"
#include "app/remembered_links.h"
#include "loader/firmware_image.h"
#include "tests/simsupport/short_images.h"
#include "tests/simsupport/sim_process.h"
#include "tests/support/xvfb_display.h"
#include "tests/windows/widget_geometry.h"
#include "tests/windows/wine_session.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string WindowCheck = wine::programPath("window-check.exe");
const std::string ShotDir = std::string(KTR_SCREENSHOT_DIR);

bool windowBuilt()
{
    return KTR_WINDOW_BUILT && std::filesystem::exists(WindowCheck);
}

#define SKIP_WITHOUT_THE_WINDOW()                                                                                      \
    if (!windowBuilt())                                                                                                \
    GTEST_SKIP() << "ktr06-updater.exe is not built: the Qt for Windows is missing. Build it with "                    \
                    "tools/build-qt-windows (some 20 minutes), then configure this build folder again"

class WineWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_THE_WINDOW();
        XvfbDisplay::Options options;
        options.dpi = 96; // as the window is laid out for
        Display = std::make_unique<XvfbDisplay>(options);
    }
    void TearDown() override
    {
        // Wine's own processes on this display end before it does.
        if (Display) {
            wine::run({"--wait-for-server"}, {}, 60000);
            Display.reset();
        }
    }

    // window-check.exe with `args`, on this test's display, with the board's
    // timings shortened as in the window's Linux tests.
    WineRun Check(const std::vector<std::string>& args, int timeoutMs = 120000)
    {
        std::vector<std::string> all {WindowCheck};
        all.insert(all.end(), args.begin(), args.end());
        return wine::run(all, {"DISPLAY=" + Display->name(), "KTR06_TIMINGS_PERCENT=40"}, timeoutMs);
    }

    std::unique_ptr<XvfbDisplay> Display;
};

// The lines of `out` that start with `key` and a blank, without it (CR LF ends them on Windows).
std::vector<std::string> lines(const std::string& out, const std::string& key)
{
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + " ", 0) == 0)
            found.push_back(line.substr(key.size() + 1));
    }
    return found;
}

std::string line(const std::string& out, const std::string& key)
{
    const auto found = lines(out, key);
    return found.empty() ? "<no " + key + " line>" : found.front();
}

// "Z:/tmp/..." : the prefix's Z: drive is the Linux root.
std::string windowsPath(const std::string& linuxPath)
{
    return "Z:" + linuxPath;
}

// The programs' import tables, as objdump reads them: the DLL names, lower case.
std::vector<std::string> importedDlls(const std::string& exe, std::string& headers)
{
    const std::string command = std::string(KTR_MINGW_OBJDUMP) + " -p '" + exe + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    // Only the lines read below: the whole dump of a 35 MB program is long.
    std::vector<std::string> dlls;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        if (text.find("Subsystem") != std::string::npos || text.find("Entry: ID") != std::string::npos)
            headers += text;
        const auto at = text.find("DLL Name: ");
        if (at == std::string::npos)
            continue;
        headers += text;
        std::string name = text.substr(at + 10);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        dlls.push_back(name);
    }
    ::pclose(pipe);
    return dlls;
}

// ktr06-updater.exe is one program of the GUI subsystem that imports only
// DLLs every Windows has (no Qt, C++ runtime or libjpeg beside it), with its
// icon, version and manifest among its resources.
TEST(WindowsUpdaterExe, OneGuiProgramImportingOnlyWindowsOwnDlls)
{
    SKIP_WITHOUT_THE_WINDOW();
    std::string headers;
    const std::vector<std::string> dlls = importedDlls(wine::programPath("ktr06-updater.exe"), headers);
    ASSERT_FALSE(dlls.empty()) << headers;
    static const std::set<std::string> windowsOwn = {
        "advapi32.dll", "authz.dll",    "bcrypt.dll",   "cfgmgr32.dll", "comctl32.dll", "comdlg32.dll",
        "crypt32.dll",  "d3d11.dll",    "d3d9.dll",     "dwmapi.dll",   "dwrite.dll",   "dxgi.dll",
        "gdi32.dll",    "imm32.dll",    "kernel32.dll", "msvcrt.dll",   "netapi32.dll", "ole32.dll",
        "oleaut32.dll", "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "user32.dll",
        "userenv.dll",  "uxtheme.dll",  "version.dll",  "winmm.dll",    "ws2_32.dll",   "wtsapi32.dll",
    };
    std::string listed;
    for (const std::string& dll : dlls) {
        listed += dll + " ";
        EXPECT_TRUE(windowsOwn.count(dll) || dll.rfind("api-ms-win-", 0) == 0) << dll << " is not Windows' own";
    }
    std::printf("ktr06-updater.exe imports: %s\n", listed.c_str());
    EXPECT_NE(headers.find("(Windows GUI)"), std::string::npos) << "not a program of the GUI subsystem";
    // The resource directory's types (its first level): icons (3), the icon
    // group (14), the version (16), the manifest (24).
    for (const char* type : {"0x000003", "0x00000e", "0x000010", "0x000018"})
        EXPECT_TRUE(std::regex_search(headers, std::regex(std::string("\n[0-9a-f]{3}   Entry: ID: ") + type)))
            << "no resource of type " << type;
}

// The prefix of these tests, which the build makes (tools/make-wine-prefix
// --window): Wine's own, with the fonts the window names on Windows replaced
// by their metric twins that the Linux window draws with (Wine carries none
// of them). Wine itself reads the replacements back, before any test runs.
TEST(WineWindowPrefix, BootsWithTheFontsReplaced)
{
    if (!windowBuilt())
        GTEST_SKIP() << "ktr06-updater.exe is not built (tools/build-qt-windows)";
    ASSERT_NO_THROW(wine::prefix());
    const std::pair<const char*, const char*> replacements[] = {
        {"Arial", "Liberation Sans"},
        {"Arial Black", "Liberation Sans"},
        {"Verdana", "DejaVu Sans"},
        {"Times New Roman", "Liberation Serif"},
    };
    const WineRun run = wine::run({"reg", "query", "HKCU\\Software\\Wine\\Fonts\\Replacements"}, {}, 60000);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    for (const auto& [font, twin] : replacements) {
        const std::regex entry(std::string("\n +") + font + " +REG_SZ +" + twin + "\r?\n");
        EXPECT_TRUE(std::regex_search(run.out, entry)) << font << " is not replaced by " << twin << "\n"
                                                       << describe(run);
    }
    // Wine's server, started here without a display, ends before a test
    // starts one on its own display.
    const WineRun done = wine::run({"--wait-for-server"}, {}, 60000);
    EXPECT_EQ(done.exitCode, 0) << describe(done);
}

// The window under Wine lays out every control where the Linux window does.
// The screenshots of both are kept in the build folder (windows-screenshots/).
TEST_F(WineWindow, StartsWithTheLinuxLayout)
{
    std::filesystem::create_directories(ShotDir);
    const std::string wineShot = ShotDir + "/wine-window.png";
    std::filesystem::remove(wineShot);
    const WineRun run = Check({"layout", windowsPath(wineShot)});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(line(run.out, "platform"), "windows style windowsvista") << describe(run);
    EXPECT_EQ(line(run.out, "screenshot").rfind("saved ", 0), 0u) << describe(run);
    EXPECT_TRUE(std::filesystem::exists(wineShot));
    for (const std::string& font : lines(run.out, "font"))
        std::printf("Windows font %s\n", font.c_str());

    RememberedLinks().clear();
    MainWindow linuxWindow(loader::SessionTimings {});
    linuxWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&linuxWindow, 5000));
    linuxWindow.grab().save(QString::fromStdString(ShotDir + "/linux-window.png"));

    const auto onLinux = parseWidgetGeometry(widgetGeometryLines(linuxWindow));
    const auto onWindows = parseWidgetGeometry(QString::fromStdString(run.out));
    ASSERT_GT(onLinux.size(), 40u);
    const auto text = [](const WidgetPlace& p) {
        return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) + "x"
               + std::to_string(p.height) + (p.shown ? " shown" : " hidden") + (p.fitted ? " fitted" : "");
    };
    int fittedDiffering = 0;
    for (const auto& [name, place] : onLinux) {
        const auto found = onWindows.find(name);
        ASSERT_NE(found, onWindows.end()) << name.toStdString() << " is missing under Wine";
        WidgetPlace windows = found->second;
        // A label as wide as its text: Windows' rasteriser sets the same font
        // a pixel or two narrower or wider per word. Every place, every
        // height and every other width is the same.
        if (place.fitted && windows.fitted && windows.width != place.width) {
            ++fittedDiffering;
            std::printf("text width of %s: Linux %d, Windows %d\n", name.toUtf8().constData(), place.width,
                        windows.width);
            EXPECT_LE(std::abs(windows.width - place.width), std::max(2, place.width * 2 / 100)) << name.toStdString();
            windows.width = place.width;
        }
        EXPECT_EQ(windows, place) << name.toStdString() << ": Linux " << text(place) << ", Windows "
                                  << text(found->second);
    }
    std::printf("%zu controls in the same place, %d labels fitted to a text a little wider or narrower\n",
                onLinux.size(), fittedDiffering);
    EXPECT_EQ(onWindows.size(), onLinux.size());
}

enum class Link { Serial, Tcp };

struct WriteCase {
    Link link;
    int bank;
    int secondSegmentBursts; // 0: the whole carried image
};

class WineWindowWrite : public WineWindow, public ::testing::WithParamInterface<WriteCase> {};

// A write through the window's buttons: the erase question answered "Yes",
// the verdict box, the bank equal to the image. Over the COM port the whole
// carried image, over TCP its first segment and the start of the second:
// across an address record and through some nine quiet checks, each of which
// waits out a 200 ms hold over TCP under Wine (it does not take
// SIO_TCP_SET_ACK_FREQUENCY). The whole image there would add a dozen more
// and prove nothing the whole COM write here and the whole TCP writes of
// ktr06-flash.exe (wine_flash_test.cpp) and of the Linux window do not.
TEST_P(WineWindowWrite, ImageThroughTheWindow)
{
    const auto [link, bank, secondSegmentBursts] = GetParam();
    const loader::FirmwareImage& image = secondSegmentBursts > 0 ? carriedImageIntoSecondSegment(secondSegmentBursts)
                                                                 : loader::FirmwareImage::carried();
    SimProcess sim(withQuickErase(wine::boardOptions(link == Link::Tcp)), link == Link::Serial, link == Link::Tcp);
    std::unique_ptr<MappedComPort> port;
    std::vector<std::string> args {"write", std::to_string(bank)};
    if (link == Link::Serial) {
        port = std::make_unique<MappedComPort>(sim.ptyPath());
        args.insert(args.end(), {"serial", port->name()});
    } else {
        args.insert(args.end(), {"tcp", "127.0.0.1:" + std::to_string(sim.tcpPort())});
    }
    if (secondSegmentBursts > 0)
        args.push_back(std::to_string(secondSegmentBursts));
    const WineRun run = Check(args, 600000);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const std::string m = bank == 1 ? "M1" : "M2";
    const auto boxes = lines(run.out, "box");
    ASSERT_EQ(boxes.size(), 2u) << describe(run);
    EXPECT_EQ(boxes[0], "confirmation Confirm|Posição " + m + " deletada. Gravar nova versão em " + m + "?");
    EXPECT_EQ(boxes[1], "information Information|TRANSFERÊNCIA CONCLUIDA ");
    EXPECT_EQ(line(run.out, "bank-label"), "Firmware: gravado");
    EXPECT_EQ(line(run.out, "record"), std::to_string(image.recordCount()));
    std::printf("%d records through the window over %s: %lld ms\n", image.recordCount(),
                link == Link::Serial ? "COM" : "TCP", run.elapsedMs);

    const SimReport report = sim.stop();
    const SimBank& written = bank == 1 ? report.m1 : report.m2;
    EXPECT_TRUE(written.eofReceived);
    EXPECT_EQ(written.badRecords, 0);
    EXPECT_EQ(written.lines, recordLinesOf(image));
}

INSTANTIATE_TEST_SUITE_P(BothLinks, WineWindowWrite,
                         testing::Values(WriteCase {Link::Serial, 1, 0}, WriteCase {Link::Tcp, 2, 32}),
                         [](const testing::TestParamInfo<WriteCase>& testCase) {
                             return std::string(testCase.param.secondSegmentBursts > 0 ? "IntoSecondSegment"
                                                                                       : "WholeImage")
                                    + (testCase.param.link == Link::Serial ? "Com" : "Tcp") + "Bank"
                                    + std::to_string(testCase.param.bank);
                         });

// A COM port nobody made: the error box, with Windows' code for a missing
// file and its words in Portuguese; the port stays closed.
TEST_F(WineWindow, MissingComPortShowsTheErrorBox)
{
    const WineRun run = Check({"open", "COM199"});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const auto boxes = lines(run.out, "box");
    ASSERT_EQ(boxes.size(), 1u) << describe(run);
    EXPECT_EQ(boxes[0].rfind("error Atualizador Velquarin|Unable to open com port (Error: 2)", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("O sistema não pode encontrar o arquivo especificado"), std::string::npos) << boxes[0];
    EXPECT_EQ(line(run.out, "open"), "0");
}

// ktr06-updater.exe --help started without a console (as Explorer or a
// shortcut starts it): nothing to write to, so the text shows in a box
// titled with the product's name, and the program ends when it is closed.
TEST_F(WineWindow, HelpWithoutAConsoleShowsABox)
{
    const WineRun run = Check({"help-box", windowsPath(wine::programPath("ktr06-updater.exe"))});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const std::string text = line(run.out, "box-text");
    EXPECT_NE(text.find("ktr06-updater [--help] [--version]"), std::string::npos) << describe(run);
    EXPECT_NE(text.find("ktr06-flash.exe (ktr06-flash.exe --help)"), std::string::npos) << describe(run);
    EXPECT_EQ(text.find("DISPLAY"), std::string::npos) << describe(run);
    EXPECT_EQ(line(run.out, "updater-exit"), "0") << describe(run);
}

// Closing the window during a write asks first: "No" lets the write go on,
// "Yes" stops it and closes the link; the bank is left without its end.
TEST_F(WineWindow, ClosingDuringAWriteAsksFirst)
{
    // Each reply a little late: the write lasts well past both closes.
    SimProcess sim(withQuickErase({"--latency-ms", "10"}), true, false);
    MappedComPort port(sim.ptyPath());
    const WineRun run = Check({"close-during-write", "1", "serial", port.name()});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const std::string question = "confirmation Confirm|Uma gravação em M1 está em andamento: fechar agora a "
                                 "interrompe e deixa M1 gravado só em parte. Interromper a gravação e fechar?";
    const auto boxes = lines(run.out, "box");
    ASSERT_EQ(boxes.size(), 3u) << describe(run);
    EXPECT_EQ(boxes[1], question) << describe(run);
    EXPECT_EQ(boxes[2], question);
    const auto closes = lines(run.out, "close");
    ASSERT_EQ(closes.size(), 2u) << describe(run);
    const std::regex form("(\\d) at-record (\\d+) closed (\\d)");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(closes[0], first, form)) << closes[0];
    ASSERT_TRUE(std::regex_match(closes[1], second, form)) << closes[1];
    EXPECT_EQ(first[3], "0");
    EXPECT_EQ(second[3], "1");
    // The write went on between the two.
    EXPECT_GT(std::stoi(second[2]), std::stoi(first[2]));
    EXPECT_EQ(line(run.out, "serial-open"), "0 tcp-open 0");
    EXPECT_FALSE(sim.stop().m1.eofReceived);
}

// The port box lists the COM ports Windows registers, each shown with what
// its driver says and opened by its COM name.
TEST_F(WineWindow, PortListShowsTheRegisteredComPorts)
{
    SimProcess sim({}, true, false);
    wine::pointRegisteredComPortAt(sim.ptyPath());
    const WineRun run = Check({"ports"});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const std::string registered = wine::RegisteredComPort;
    const auto ports = lines(run.out, "port");
    const auto entry = std::find_if(ports.begin(), ports.end(),
                                    [&](const std::string& p) { return p.substr(p.find('|') + 1) == registered; });
    ASSERT_NE(entry, ports.end()) << describe(run);
    EXPECT_EQ(entry->rfind(registered + " — ", 0), 0u) << *entry;
    // No adapter present: the field offers COM1.
    EXPECT_EQ(line(run.out, "field"), "COM1");
}

// How a COM port is listed from what Windows says of it, and which ports are
// USB adapters (offered first when no port is remembered).
TEST_F(WineWindow, PortEntriesFromWhatTheDriverSays)
{
    struct Case {
        const char* name;
        const char* description;
        const char* shown;
        bool adapter;
    };
    const Case cases[] = {
        {"COM3", "USB Serial Port (COM3)", "USB Serial Port (COM3)", true},
        {"COM4", "Porta Serial USB (COM4)", "Porta Serial USB (COM4)", true},
        {"COM5", "Silicon Labs CP210x USB to UART Bridge", "Silicon Labs CP210x USB to UART Bridge (COM5)", true},
        {"COM7", "\\Device\\VCP0", "COM7 — \\Device\\VCP0", true},
        {"COM1", "\\Device\\Serial0", "COM1 — \\Device\\Serial0", false},
        {"COM2", "Communications Port (COM2)", "Communications Port (COM2)", false},
        {"COM9", "", "COM9", false},
    };
    std::vector<std::string> args {"port-entries"};
    for (const Case& c : cases)
        args.insert(args.end(), {c.name, c.description});
    const WineRun run = Check(args);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const auto entries = lines(run.out, "entry");
    ASSERT_EQ(entries.size(), std::size(cases)) << describe(run);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(entries[i], std::string(cases[i].shown) + "|" + cases[i].name + "|" + (cases[i].adapter ? "1" : "0"));
}

} // namespace
