#pragma once
// Work the window needs at start that does not need the window system: the
// font configuration is read, the banner and the icon decoded and the serial
// ports present listed on a second thread, while Qt connects to the display
// and the window builds its controls.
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

    // Each waits for its result; the banner rethrows a decoding fault.
    std::vector<SerialPortDescription> serialPorts();
    QImage banner();
    // After applicationReady() only.
    QIcon icon();

private:
    void run();

    std::promise<std::vector<SerialPortDescription>> m_serialPorts;
    std::promise<QImage> m_banner;
    std::promise<bool> m_applicationReady;
    std::promise<std::vector<QImage>> m_iconImages;
    std::future<std::vector<SerialPortDescription>> m_serialPortsResult;
    std::future<QImage> m_bannerResult;
    std::future<bool> m_applicationReadyResult;  // the thread's
    std::future<std::vector<QImage>> m_iconImagesResult;
    bool m_readySent = false;
    std::thread m_thread;
};
