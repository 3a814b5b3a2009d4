#pragma once
// Work the window needs at start that does not need the window system: the
// font configuration is read, the banner and the icon decoded and the serial
// ports present listed on a second thread, while Qt connects to the display
// and the window builds its controls.
#include "app/startup_task.h"
#include "serial/port_discovery.h"

#include <QIcon>
#include <QImage>

#include <future>
#include <thread>
#include <vector>

class StartupPreparation {
public:
    // Starts the thread. Create it before the application object: the thread
    // reads the font configuration, decodes the banner and lists the ports at once.
    StartupPreparation();
    // Waits for the thread.
    ~StartupPreparation();
    StartupPreparation(const StartupPreparation&) = delete;
    StartupPreparation& operator=(const StartupPreparation&) = delete;

    // The application object exists: the thread fills Qt's font database and
    // decodes the icon's pictures next, which it can do only from then on.
    void applicationReady();
    // Waits until the thread has ended; call it before the application object goes.
    void finish();

    // Each gives its result, made here when the thread has not begun on it
    // yet, else waited for; the banner rethrows a decoding fault.
    std::vector<SerialPortDescription> serialPorts();
    QImage banner();
    // After applicationReady() only.
    QIcon icon();

private:
    void run();

    StartupTask<QImage> m_banner;
    StartupTask<std::vector<SerialPortDescription>> m_serialPorts;
    StartupTask<std::vector<QImage>> m_iconImages;
    std::promise<bool> m_applicationReady;
    std::future<bool> m_applicationReadyResult;  // the thread's
    bool m_readySent = false;
    std::thread m_thread;
};
