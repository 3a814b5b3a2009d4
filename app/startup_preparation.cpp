// The start-up thread: one after the other, so that it keeps to one core.
#include "app/startup_preparation.h"

#include "app/banner.h"
#include "app/startup_platform.h"
#include "data/application_icon.h"
#include "data/embedded.h"

#include <QFontDatabase>
#include <QThread>

StartupPreparation::StartupPreparation()
    : m_serialPortsResult(m_serialPorts.get_future()), m_bannerResult(m_banner.get_future()),
      m_applicationReadyResult(m_applicationReady.get_future()), m_iconImagesResult(m_iconImages.get_future())
{
    // Qt takes the first thread that asks for its thread data for the main
    // thread: this one asks before the start-up thread can.
    QThread::currentThread();
    m_thread = std::thread([this] { run(); });
}

StartupPreparation::~StartupPreparation()
{
    finish();
}

void StartupPreparation::applicationReady()
{
    if (m_readySent)
        return;
    m_readySent = true;
    m_applicationReady.set_value(true);
}

void StartupPreparation::finish()
{
    if (!m_readySent) {
        // No application object came: the thread ends without the fonts.
        m_readySent = true;
        m_applicationReady.set_value(false);
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<SerialPortDescription> StartupPreparation::serialPorts()
{
    return m_serialPortsResult.valid() ? m_serialPortsResult.get() : availableSerialPorts();
}

QImage StartupPreparation::banner()
{
    return m_bannerResult.valid() ? m_bannerResult.get() : decodeJpeg(embedded::bannerJpeg());
}

QIcon StartupPreparation::icon()
{
    return embedded::applicationIcon(m_iconImagesResult.valid() ? m_iconImagesResult.get()
                                                                : embedded::applicationIconImages());
}

void StartupPreparation::run()
{
    // First what the main thread waits for first: the font configuration,
    // needed as soon as the window measures a text, while Qt connects to the
    // display; then the banner, shown last of the layout; then the ports.
    StartupPlatform::readFontConfiguration();
    try {
        m_banner.set_value(decodeJpeg(embedded::bannerJpeg()));
    } catch (...) {
        m_banner.set_exception(std::current_exception());
    }
    try {
        m_serialPorts.set_value(availableSerialPorts());
    } catch (...) {
        m_serialPorts.set_exception(std::current_exception());
    }
    if (!m_applicationReadyResult.get()) {
        m_iconImages.set_value({});
        return;
    }
    // The font database is shared by every thread and safe to fill from any;
    // filled here, the window finds it ready when it first measures a text
    // (unless it needed it earlier and filled it itself).
    QFontDatabase::families();
    try {
        m_iconImages.set_value(embedded::applicationIconImages());
    } catch (...) {
        m_iconImages.set_exception(std::current_exception());
    }
}
