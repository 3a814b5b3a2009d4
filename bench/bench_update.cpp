// How long a full bank update takes, against the simulated board over a
// serial line paced at 9600 baud and over TCP on 127.0.0.1, and how much of the
// processor the updater needs meanwhile.
#include "app/message_boxes.h"
#include "app/main_window.h"
#include "data/embedded.h"
#include "tests/simsupport/sim_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr int Baud = 9600;
constexpr int AckReplyBytes = 3; // "(N)"

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes on the wire for the whole image, and the records the board acknowledges.
struct ImageCost {
    long long wireBytes = 0;
    int acknowledged = 0;
};

ImageCost CostOfImage()
{
    ImageCost cost;
    for (const std::string& line : embedded::firmwareLines()) {
        if (line.empty())
            continue;
        cost.wireBytes += 1 + static_cast<long long>(line.size() - 1) / 2;
        if (line.substr(5, 2) == "F0" || line.substr(7, 2) == "04")
            ++cost.acknowledged;
    }
    return cost;
}

struct Run {
    bool complete = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// One update of bank 1 as an operator does it; the clock runs from the "Yes"
// to the verdict.
Run UpdateBank1(bool serial, const std::vector<std::string>& simOptions)
{
    SimProcess sim(simOptions, serial, !serial);
    MainWindow form;
    form.show();

    QElapsedTimer wall;
    double cpuAtStart = 0;
    Run run;
    MessageBoxes::setAnswerer([&](QMessageBox& box) {
        const bool question = box.text().startsWith(QString::fromUtf8("Posição"));
        if (question) {
            wall.start();
            cpuAtStart = CpuSeconds();
        } else if (wall.isValid()) {
            run.wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
            run.cpuSeconds = CpuSeconds() - cpuAtStart;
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
        QElapsedTimer waited;
        waited.start();
        while (!form.tcpClient().isActive() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }
    form.controls().probeButton->click();
    if (!form.controls().bank1UpdateButton->isEnabled()) {
        std::fprintf(stderr, "the simulated board did not answer the probe\n");
        return run;
    }
    form.controls().bank1UpdateButton->click();
    MessageBoxes::setAnswerer(nullptr);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window remembers the links it used; not in the user's settings.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const ImageCost cost = CostOfImage();
    const double lineLimit =
        static_cast<double>(cost.wireBytes + static_cast<long long>(cost.acknowledged) * AckReplyBytes) * 10.0 / Baud;

    std::printf("Full bank update, %lld bytes of records, %d acknowledged records\n", cost.wireBytes, cost.acknowledged);

    const Run serial = UpdateBank1(true, {"--baud", std::to_string(Baud)});
    std::printf("serial %d baud: %s, wall %.2f s, line-time limit %.2f s, ratio %.4f, updater CPU %.2f s (%.2f %% of wall)\n",
                Baud, serial.complete ? "complete" : "INCOMPLETE", serial.wallSeconds, lineLimit,
                serial.wallSeconds / lineLimit, serial.cpuSeconds, 100.0 * serial.cpuSeconds / serial.wallSeconds);

    const Run tcp = UpdateBank1(false, {});
    std::printf("tcp 127.0.0.1: %s, wall %.2f s, updater CPU %.2f s (%.2f %% of wall)\n",
                tcp.complete ? "complete" : "INCOMPLETE", tcp.wallSeconds, tcp.cpuSeconds,
                100.0 * tcp.cpuSeconds / tcp.wallSeconds);

    const bool met = serial.complete && tcp.complete && serial.wallSeconds <= lineLimit * 1.02 &&
                     serial.cpuSeconds <= 0.05 * serial.wallSeconds && tcp.wallSeconds < 5.0;
    std::printf("targets (serial within 2 %% of the line time, updater CPU <= 5 %% over serial, TCP < 5 s): %s\n",
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
