#pragma once
// Every control of the main window, by its role. The layout builds them; the
// window and its tests reach them through here.
#include "app/serial_port_box.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <functional>

class Gauge;
class Panel;
class PictureBox;
class Shape;
class StatusBar;

struct MainWindowControls {
    PictureBox* bannerPicture = nullptr;
    QLabel* bannerTitle = nullptr;
    StatusBar* statusBar = nullptr;
    QTabWidget* pages = nullptr;
    QWidget* mainPage = nullptr;
    QWidget* historyPage = nullptr;

    // Update-status group: the counters, the gauge and the probe button.
    Panel* updateStatusGroup = nullptr;
    Panel* updateStatusTitle = nullptr;
    Shape* updateStatusTitleLine = nullptr;
    Panel* recordCountRow = nullptr;
    QLabel* recordCountCaption = nullptr;
    QLabel* recordCountValue = nullptr;
    Shape* recordCountSeparator = nullptr;
    Panel* recordRow = nullptr;
    QLabel* recordCaption = nullptr;
    QLabel* recordValue = nullptr;
    Shape* recordSeparator = nullptr;
    Panel* attemptsRow = nullptr;
    QLabel* attemptsCaption = nullptr;
    QLabel* attemptsValue = nullptr;
    Shape* attemptsSeparator = nullptr;
    Panel* errorsRow = nullptr;
    QLabel* errorsCaption = nullptr;
    QLabel* errorsValue = nullptr;
    Shape* errorsSeparator = nullptr;
    Gauge* progressGauge = nullptr;
    QPushButton* probeButton = nullptr;

    // Serial-link group.
    Panel* serialGroup = nullptr;
    Panel* serialTitle = nullptr;
    Shape* serialTitleLine = nullptr;
    Shape* serialIndicator = nullptr;
    SerialPortBox* serialPortBox = nullptr;
    QPushButton* openSerialButton = nullptr;

    // Network-link group.
    Panel* networkGroup = nullptr;
    Panel* networkTitle = nullptr;
    Shape* networkTitleLine = nullptr;
    Shape* networkIndicator = nullptr;
    QComboBox* addressBox = nullptr;
    QPushButton* connectButton = nullptr;

    // Supported pump protocols.
    Panel* pumpGroup = nullptr;
    Panel* pumpTitle = nullptr;
    Shape* pumpTitleLine = nullptr;
    QListWidget* pumpList = nullptr;

    // The two banks.
    Panel* bank1Group = nullptr;
    Panel* bank1Title = nullptr;
    Shape* bank1TitleLine = nullptr;
    Panel* bank1Body = nullptr;
    QLabel* bank1VersionLabel = nullptr;
    QPushButton* bank1UpdateButton = nullptr;
    Panel* bank2Group = nullptr;
    Panel* bank2Title = nullptr;
    Shape* bank2TitleLine = nullptr;
    Panel* bank2Body = nullptr;
    QLabel* bank2VersionLabel = nullptr;
    QPushButton* bank2UpdateButton = nullptr;

    // Beside the page: how the last operation ended, its reason and what to
    // do next, in full (the status panel has room for a line only).
    QLabel* endingNotice = nullptr;

    // Below the page's visible area: never seen, but its mnemonic (Alt+C) closes the window.
    QPushButton* closeButton = nullptr;

    // Version-history page: its view exists from the first time the page is shown.
    QPlainTextEdit* historyView = nullptr;
};

// Builds every control on `window` (a window of 831 × 633) in drawing order.
// The port and address boxes start empty; the window fills them. `banner`
// gives the decoded banner; a fault it raises is shown in the error box and
// the window opens without the picture.
void buildMainWindowLayout(QWidget* window, MainWindowControls& controls, const std::function<QImage()>& banner);
