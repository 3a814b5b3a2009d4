// How long a full bank update takes through the window, against the simulated
// board: over a serial line paced at 9600 baud, and over TCP on 127.0.0.1 with
// a board that acknowledges at once, one that keeps the stock delayed
// acknowledgements, and one behind a 20 ms round trip. Also how much of the
// processor the updater needs meanwhile.
#include "app/message_boxes.h"
#include "app/main_window.h"
#include "loader/firmware_image.h"
#include "net/tcp_client.h"
#include "tests/simsupport/sim_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Baud = 9600;
constexpr int AckReplyBytes = 3; // "(N)"
constexpr int LatencyMs = 20;
// How often each network case runs (the round-trip case takes some 15 s a
// run): on a shared machine a run is often slowed by other work.
constexpr int NetworkRounds = 9;
constexpr int LatencyRounds = 3;

// Figures of the serial case before records went out whole, on this benchmark:
// the serial write must stay this close to the line time, and cost no more CPU.
constexpr double SerialRatioBefore = 1.008;
constexpr double SerialCpuShareBefore = 0.0055;

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes on the wire for the whole image, and the records whose reply the
// write waits for (one round trip each).
struct ImageCost {
    long long wireBytes = 0;
    int roundTrips = 0;
};

ImageCost costOfImage()
{
    ImageCost cost;
    for (const std::string& line : loader::FirmwareImage::carried().lines()) {
        if (line.empty() || line[0] != ':')
            continue;
        cost.wireBytes += static_cast<long long>(loader::recordWireBytes(line).size());
        if (loader::recordAwaitsReply(line))
            ++cost.roundTrips;
    }
    return cost;
}

struct Run {
    bool complete = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double cpuShare() const { return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0; }
};

// The window's commands run on the session's own thread: a click returns at
// once, and the window's loop runs while the command goes on.
// It is looked at every 20 ms from the window's own loop, which otherwise
// sleeps: the updater's processor time is the window's, not the benchmark's.
bool runWindowUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done() || waited.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start(20);
    if (!done())
        loop.exec();
    return done();
}

bool idle(const MainWindow& form)
{
    const MainWindow::LinkState state = form.linkState();
    return state == MainWindow::LinkState::SerialOpen || state == MainWindow::LinkState::NetworkOpen
           || state == MainWindow::LinkState::Closed;
}

// One update of bank 1 as an operator does it; the clock runs from the "Yes"
// to the verdict.
Run updateBank1(bool serial, const std::vector<std::string>& simOptions)
{
    SimProcess sim(simOptions, serial, !serial);
    MainWindow form(loader::timingsFromEnvironment());
    form.show();

    QElapsedTimer wall;
    double cpuAtStart = 0;
    Run run;
    MessageBoxes::setAnswerer([&](QMessageBox& box) {
        const bool question = box.text().startsWith(QString::fromUtf8("Posição"));
        if (question) {
            wall.start();
            cpuAtStart = cpuSeconds();
        } else if (wall.isValid()) {
            run.wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
            run.cpuSeconds = cpuSeconds() - cpuAtStart;
            run.complete = box.text() == QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ");
        }
        for (QAbstractButton* button : box.buttons()) {
            const auto role = box.buttonRole(button);
            if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
                button->click();
                return;
            }
        }
    });

    if (serial) {
        form.controls().serialPortBox->setEditText(QString::fromStdString(sim.ptyPath()));
        form.controls().openSerialButton->click();
    } else {
        form.controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
        form.controls().connectButton->click();
    }
    const MainWindow::LinkState open = serial ? MainWindow::LinkState::SerialOpen : MainWindow::LinkState::NetworkOpen;
    runWindowUntil([&] { return form.linkState() == open; }, 5000);
    form.controls().probeButton->click();
    runWindowUntil([&] { return idle(form); }, 10000);
    if (!form.controls().bank1UpdateButton->isEnabled()) {
        std::fprintf(stderr, "the simulated board did not answer the probe\n");
        MessageBoxes::setAnswerer(nullptr);
        return run;
    }
    form.controls().bank1UpdateButton->click();
    // The write of a 9600-baud line lasts some four minutes.
    runWindowUntil([&] { return idle(form); }, 900000);
    MessageBoxes::setAnswerer(nullptr);
    return run;
}

Run best(const std::vector<Run>& runs)
{
    return *std::min_element(runs.begin(), runs.end(),
                             [](const Run& a, const Run& b) { return a.wallSeconds < b.wallSeconds; });
}

double median(const std::vector<Run>& runs)
{
    std::vector<double> walls;
    for (const Run& run : runs)
        walls.push_back(run.wallSeconds);
    std::sort(walls.begin(), walls.end());
    const std::size_t middle = walls.size() / 2;
    return walls.size() % 2 ? walls[middle] : (walls[middle - 1] + walls[middle]) / 2;
}

bool allComplete(const std::vector<Run>& runs)
{
    return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.complete; });
}

// The machine's one-minute load average: other work running beside the
// benchmark slows it, so the figures are read together with this.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string oneMinute;
    file >> oneMinute;
    return oneMinute.empty() ? std::string("unknown") : oneMinute;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

int usage()
{
    std::fprintf(stderr, "usage: bench_update [serial|network]...   (no argument: every case)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window remembers the links it used; not in the user's settings.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    bool serialWanted = argc == 1, networkWanted = argc == 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "serial") == 0)
            serialWanted = true;
        else if (std::strcmp(argv[i], "network") == 0)
            networkWanted = true;
        else
            return usage();
    }

    const ImageCost cost = costOfImage();
    std::printf("Full bank update through the window, %lld bytes of records, %d replies awaited; load average %s\n",
                cost.wireBytes, cost.roundTrips, loadAverage().c_str());
    bool met = true;

    if (networkWanted) {
        // The machine's other work only ever adds time: each case runs a few
        // times, interleaved, and its best run stands for it.
        std::vector<Run> quick, delayed, latency;
        for (int round = 0; round < NetworkRounds; ++round) {
            quick.push_back(updateBank1(false, {}));
            delayed.push_back(updateBank1(false, {"--delayed-ack"}));
            if (round < LatencyRounds)
                latency.push_back(updateBank1(false, {"--latency-ms", std::to_string(LatencyMs)}));
        }
        const Run quickBest = best(quick), delayedBest = best(delayed), latencyBest = best(latency);
        const double latencyFloor = cost.roundTrips * LatencyMs / 1000.0 + quickBest.wallSeconds;
        const auto line = [](const char* name, const std::vector<Run>& runs, const Run& top, double floor) {
            std::printf(
                "tcp 127.0.0.1, %-17s %s, best wall %7.3f s of %zu (median %7.3f s), floor %7.3f s, ratio %.3f, "
                "updater CPU %.2f s\n",
                name, allComplete(runs) ? "complete  " : "INCOMPLETE", top.wallSeconds, runs.size(), median(runs),
                floor, top.wallSeconds / floor, top.cpuSeconds);
        };
        line("quick ACK:", quick, quickBest, quickBest.wallSeconds);
        line("delayed ACK:", delayed, delayedBest, quickBest.wallSeconds);
        line("20 ms round trip:", latency, latencyBest, latencyFloor);
        const bool delayedMet = delayedBest.wallSeconds <= 1.2 * quickBest.wallSeconds;
        const bool latencyMet = latencyBest.wallSeconds <= 1.1 * latencyFloor;
        std::printf("  delayed ACK within 1.2 x the quick-ACK time: %s\n", verdict(delayedMet));
        std::printf("  20 ms round trip within 1.1 x (%d x %d ms + the quick-ACK time): %s\n", cost.roundTrips,
                    LatencyMs, verdict(latencyMet));
        met = met && allComplete(quick) && allComplete(delayed) && allComplete(latency) && delayedMet && latencyMet;
    }

    if (serialWanted) {
        const double lineLimit
            = static_cast<double>(cost.wireBytes + static_cast<long long>(cost.roundTrips) * AckReplyBytes) * 10.0
              / Baud;
        const Run serial = updateBank1(true, {"--baud", std::to_string(Baud)});
        const double ratio = serial.wallSeconds / lineLimit;
        std::printf("serial %d baud: %s, wall %.2f s, line-time limit %.2f s, ratio %.4f, updater CPU %.2f s (%.2f %% "
                    "of wall)\n",
                    Baud, serial.complete ? "complete" : "INCOMPLETE", serial.wallSeconds, lineLimit, ratio,
                    serial.cpuSeconds, 100.0 * serial.cpuShare());
        const bool ratioMet = ratio <= SerialRatioBefore * 1.01;
        const bool cpuMet = serial.cpuShare() <= SerialCpuShareBefore;
        std::printf("  ratio within 1 %% of %.3f: %s\n", SerialRatioBefore, verdict(ratioMet));
        std::printf("  updater CPU no more than %.2f %% of the wall time: %s\n", 100.0 * SerialCpuShareBefore,
                    verdict(cpuMet));
        met = met && serial.complete && ratioMet && cpuMet;
    }

    std::printf("targets: %s (load average now %s on %u processors)\n", met ? "met" : "NOT met", loadAverage().c_str(),
                std::thread::hardware_concurrency());
    return met ? 0 : 1;
}
