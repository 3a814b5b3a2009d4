// The start-up thread: one piece of work after the other, so that it keeps
// to one core.
#include "app/startup_preparation.h"

#include "app/banner.h"
#include "app/startup_platform.h"
#include "data/application_icon.h"
#include "data/embedded.h"

#include <QFontDatabase>
#include <QThread>

StartupPreparation::StartupPreparation()
    : m_banner([] { return decodeJpeg(embedded::bannerJpeg()); }),
      m_serialPorts([] { return availableSerialPorts(); }),
      m_iconImages([] { return embedded::applicationIconImages(); }),
      m_applicationReadyResult(m_applicationReady.get_future())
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
        // No application object came: the thread ends without the fonts and the icon.
        m_readySent = true;
        m_applicationReady.set_value(false);
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<SerialPortDescription> StartupPreparation::serialPorts()
{
    return m_serialPorts.take();
}

QImage StartupPreparation::banner()
{
    return m_banner.take();
}

QIcon StartupPreparation::icon()
{
    return embedded::applicationIcon(m_iconImages.take());
}

void StartupPreparation::run()
{
    // First what the main thread waits for first: the font configuration,
    // needed as soon as the window measures a text, while Qt connects to the
    // display; then the banner, shown last of the layout; then the ports.
    StartupPlatform::readFontConfiguration();
    m_banner.runUnlessClaimed();
    m_serialPorts.runUnlessClaimed();
    if (!m_applicationReadyResult.get())
        return;
    // The font database is shared by every thread and safe to fill from any;
    // filled here, the window finds it ready when it first measures a text
    // (unless it needed it earlier and filled it itself).
    QFontDatabase::families();
    m_iconImages.runUnlessClaimed();
}
