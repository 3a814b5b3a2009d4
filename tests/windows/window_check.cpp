// The updater's real window driven by clicks, for the tests under Wine: the
// MainWindow of ktr_app as ktr06-updater.exe shows it, with every message box
// answered here and reported on standard output, one line per event. Not part
// of the product; ktr06-updater.exe has none of this.
//
//   window-check layout SHOT.png         the controls' places, the fonts drawn, a screen grab
//   window-check ports                   the serial port list as the box offers it
//   window-check port-entries NAME DESCRIPTION ...
//                                        how such ports are listed, and which are adapters
//   window-check open PORT               "Abrir serial" on PORT
//   window-check write BANK LINK [BURSTS]
//                                        probe, then "Atualizar" BANK, answering Yes; with
//                                        BURSTS, the image is the carried one's first segment
//                                        and BURSTS bursts of its second
//   window-check close-during-write BANK LINK
//                                        a write, the window closed during it twice:
//                                        "No" first (the write goes on), then "Yes"
//   window-check help-box UPDATER.EXE
//                                        UPDATER.EXE --help started as Explorer starts it
//                                        (no console, no standard streams): the box it
//                                        shows, its title and text, then OK pressed
// LINK is "serial COMn" or "tcp 127.0.0.1:PORT". The board's timings come
// from KTR06_TIMINGS_PERCENT, as for the updater itself.
#include "app/application_identity.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/remembered_links.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"
#include "tests/simsupport/short_images.h"
#include "tests/support/window_access.h"
#include "tests/windows/widget_geometry.h"
#include "ui/panel.h"
#include "ui/status_bar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

namespace {

void say(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

const char* kindName(MessageBoxes::Kind kind)
{
    switch (kind) {
    case MessageBoxes::Kind::Plain: return "plain";
    case MessageBoxes::Kind::Error: return "error";
    case MessageBoxes::Kind::Information: return "information";
    case MessageBoxes::Kind::Confirmation: return "confirmation";
    }
    return "?";
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The boxes: each reported as it opens, then answered "Yes" unless `sayNo`
// says otherwise for its text; a box with one button gets that button.
std::function<bool(const QString& text)> sayNo = [](const QString&) { return false; };
std::function<void(const QString& text)> onBox = [](const QString&) {};
int boxesSeen = 0;

void answerBoxes()
{
    MessageBoxes::setAnswerer([](QMessageBox& box) {
        ++boxesSeen;
        const std::vector<MessageBoxes::ShownBox>& shown = MessageBoxes::shownBoxes();
        const char* kind = shown.empty() ? "?" : kindName(shown.back().kind);
        say(QStringLiteral("box %1 %2|%3").arg(QLatin1String(kind), box.windowTitle(), oneLine(box.text())));
        const QString text = box.text();
        onBox(text);
        const bool no = sayNo(text);
        for (QAbstractButton* button : box.buttons()) {
            const QMessageBox::ButtonRole role = box.buttonRole(button);
            if (role == QMessageBox::AcceptRole || (role == QMessageBox::YesRole && !no)
                || (role == QMessageBox::NoRole && no)) {
                button->click();
                return;
            }
        }
    });
}

QPushButton* bankButton(MainWindow& window, int bank)
{
    return bank == 1 ? window.controls().bank1UpdateButton : window.controls().bank2UpdateButton;
}

// Opens the link as a technician does: the name or address typed, the link's button clicked.
bool openLink(MainWindow& window, const QString& kind, const QString& where)
{
    if (kind == QLatin1String("serial")) {
        window.controls().serialPortBox->setEditText(where);
        window.controls().openSerialButton->click();
        return waitUntil([&] { return window.linkState() == MainWindow::LinkState::SerialOpen; }, 5000);
    }
    window.controls().addressBox->setEditText(where);
    window.controls().connectButton->click();
    // The window's own account of the link: the client itself lives on the
    // session's thread, and is active already while it is still connecting.
    return waitUntil([&] { return window.linkState() == MainWindow::LinkState::NetworkOpen; }, 10000);
}

bool probe(MainWindow& window, int bank)
{
    window.controls().probeButton->click();
    return waitUntil([&] { return bankButton(window, bank)->isEnabled(); }, 15000);
}

void reportWindow(MainWindow& window, int bank)
{
    say(QStringLiteral("status %1").arg(oneLine(window.statusPanel(0)->text())));
    say(QStringLiteral("bank-label %1")
            .arg(bank == 1 ? window.controls().bank1VersionLabel->text()
                           : window.controls().bank2VersionLabel->text()));
    say(QStringLiteral("record %1").arg(window.controls().recordValue->text()));
}

int layout(MainWindow& window, const QString& shotPath)
{
    bool painted = false;
    window.afterFirstPaint([&] { painted = true; });
    if (!waitUntil([&] { return painted && window.isActiveWindow(); }, 10000) && !painted) {
        say(QStringLiteral("not-painted"));
        return 1;
    }
    // The window's client area as the screen shows it (without a window
    // manager on the display, nobody draws a frame around it).
    const QRect client = window.geometry();
    const QPixmap shot = window.screen()->grabWindow(0, client.x(), client.y(), client.width(), client.height());
    say(QStringLiteral("screenshot %1 %2x%3")
            .arg(shot.save(shotPath) ? "saved" : "failed")
            .arg(shot.width())
            .arg(shot.height()));
    say(QStringLiteral("platform %1 style %2").arg(QGuiApplication::platformName(), window.style()->name()));
    // The families the controls' fonts resolved to on this system.
    const std::pair<const char*, QWidget*> samples[] = {
        {"window", &window},
        {"caption", window.controls().recordCountCaption},
        {"strip", window.controls().serialTitle},
        {"port-box", window.controls().serialPortBox},
        {"pump-list", window.controls().pumpList},
    };
    for (const auto& [role, widget] : samples)
        say(QStringLiteral("font %1 %2 -> %3")
                .arg(QLatin1String(role), widget->font().family(), QFontInfo(widget->font()).family()));
    std::fputs(widgetGeometryLines(window).toUtf8().constData(), stdout);
    return 0;
}

int ports(MainWindow& window)
{
    SerialPortBox* box = window.controls().serialPortBox;
    box->refreshPorts();
    for (int i = 0; i < box->count(); ++i)
        say(QStringLiteral("port %1|%2").arg(box->itemText(i), box->itemData(i, Qt::UserRole).toString()));
    say(QStringLiteral("field %1").arg(box->currentText()));
    return 0;
}

int portEntries(const QStringList& namesAndDescriptions)
{
    for (int i = 0; i + 1 < namesAndDescriptions.size(); i += 2) {
        const SerialPortDescription port {
            namesAndDescriptions[i].toStdString(), {}, namesAndDescriptions[i + 1].toStdString()};
        const SerialPortEntry entry = serialPortEntry(port);
        say(QStringLiteral("entry %1|%2|%3").arg(entry.shown, entry.path).arg(isPluggedInAdapter(port) ? 1 : 0));
    }
    return 0;
}

int open(MainWindow& window, const QString& port)
{
    window.controls().serialPortBox->setEditText(port);
    window.controls().openSerialButton->click();
    waitUntil([] { return boxesSeen > 0; }, 5000);
    say(QStringLiteral("open %1").arg(window.linkState() == MainWindow::LinkState::SerialOpen ? 1 : 0));
    reportWindow(window, 1);
    return 0;
}

int write(MainWindow& window, int bank, const QString& kind, const QString& where, int secondSegmentBursts)
{
    if (secondSegmentBursts > 0)
        WindowAccess(window).useImage(carriedImageIntoSecondSegment(secondSegmentBursts));
    if (!openLink(window, kind, where)) {
        say(QStringLiteral("link-not-open"));
        return 1;
    }
    if (!probe(window, bank)) {
        say(QStringLiteral("probe-unanswered"));
        return 1;
    }
    bool ended = false;
    onBox = [&](const QString& text) { ended = ended || text.startsWith(QString::fromUtf8("TRANSFERÊNCIA")); };
    bankButton(window, bank)->click();
    if (!waitUntil([&] { return ended; }, 600000)) {
        say(QStringLiteral("write-unfinished"));
        return 1;
    }
    reportWindow(window, bank);
    return 0;
}

int closeDuringWrite(QApplication& app, MainWindow& window, int bank, const QString& kind, const QString& where)
{
    if (!openLink(window, kind, where) || !probe(window, bank)) {
        say(QStringLiteral("link-not-ready"));
        return 1;
    }
    // The close question is answered "No" once, then "Yes".
    int closeQuestions = 0;
    sayNo = [&](const QString& text) {
        if (!text.contains(QString::fromUtf8("Interromper a gravação e fechar?")))
            return false;
        return ++closeQuestions == 1;
    };
    // Once records are going into the bank: the first close, and once the
    // write has gone on past it, the second.
    QTimer closing;
    closing.setInterval(50);
    int closes = 0;
    QString closedAt;
    QObject::connect(&closing, &QTimer::timeout, [&] {
        const QString record = window.controls().recordValue->text();
        // A write that goes back to its last certain point counts lower for
        // a while: the second close waits until it is past the first.
        if (record.toInt() == 0 || (!closedAt.isEmpty() && record.toInt() <= closedAt.toInt()))
            return;
        closing.stop();
        const bool closed = window.close();
        ++closes;
        closedAt = record;
        say(QStringLiteral("close %1 at-record %2 closed %3").arg(closes).arg(record).arg(closed ? 1 : 0));
        if (!closed)
            closing.start();
    });
    onBox = [&](const QString& text) {
        if (text.startsWith(QString::fromUtf8("Posição")))
            closing.start();
    };
    bankButton(window, bank)->click();
    if (!waitUntil([&] { return !window.isVisible(); }, 120000)) {
        say(QStringLiteral("still-open"));
        return 1;
    }
    // Whatever the window still had queued runs before the report.
    waitUntil([] { return false; }, 300);
    app.processEvents();
    say(QStringLiteral("serial-open %1 tcp-open %2")
            .arg(WindowAccess(window).serialPort().isOpen() ? 1 : 0)
            .arg(WindowAccess(window).tcpClient().isActive() ? 1 : 0));
    return 0;
}

// The updater's --help from a program with no console, which gives it no
// standard streams: what its box says, and its exit code once OK is pressed.
int helpBox(const std::wstring& updater)
{
    std::wstring commandLine = L"\"" + updater + L"\" --help";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!::CreateProcessW(updater.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                          nullptr, &startup, &process)) {
        say(QStringLiteral("start-failed %1").arg(::GetLastError()));
        return 2;
    }
    ::CloseHandle(process.hThread);
    // Its box: a dialog of the updater's process titled with the product's name.
    HWND box = nullptr;
    for (int tries = 0; tries < 3000 && !box; ++tries) {
        HWND candidate = nullptr;
        while ((candidate = ::FindWindowExW(nullptr, candidate, L"#32770", L"Atualizador KTR06"))) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(candidate, &owner);
            if (owner == process.dwProcessId)
                box = candidate;
        }
        if (!box && ::WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
            break;
    }
    if (box) {
        wchar_t text[4096] {};
        // A message box's text is its static control 0xFFFF.
        ::GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
        say(QStringLiteral("box-text %1").arg(oneLine(QString::fromWCharArray(text))));
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    } else {
        say(QStringLiteral("no-box"));
    }
    DWORD exitCode = 1;
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.hProcess, 1);
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hProcess);
    say(QStringLiteral("updater-exit %1").arg(exitCode));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before Qt, which the updater's box does not need.
    if (argc == 3 && std::string(argv[1]) == "help-box")
        return helpBox(QString::fromLocal8Bit(argv[2]).toStdWString());
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        say(QStringLiteral("usage: window-check layout SHOT | ports | open PORT | write BANK LINK [BURSTS] | "
                           "close-during-write BANK LINK"));
        return 2;
    }
    ApplicationIdentity::applyNames();
    RememberedLinks().clear(); // as on a new workstation
    answerBoxes();
    MainWindow window(loader::timingsFromEnvironment());
    window.show();
    const QString command = args[0];
    if (command == QLatin1String("layout") && args.size() == 2)
        return layout(window, args[1]);
    if (command == QLatin1String("ports"))
        return ports(window);
    if (command == QLatin1String("port-entries"))
        return portEntries(args.mid(1));
    if (command == QLatin1String("open") && args.size() == 2)
        return open(window, args[1]);
    if (command == QLatin1String("write") && (args.size() == 4 || args.size() == 5))
        return write(window, args[1].toInt(), args[2], args[3], args.size() == 5 ? args[4].toInt() : 0);
    if (command == QLatin1String("close-during-write") && args.size() == 4)
        return closeDuringWrite(app, window, args[1].toInt(), args[2], args[3]);
    say(QStringLiteral("unknown command"));
    return 2;
}
