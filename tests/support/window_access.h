#pragma once
// What the window's tests read and set beyond its controls, through the
// window's friend: the link components on the session's thread, the image
// the commands write, the account of the last ending shown and the scroll
// area a scaled layout went into. The program itself has no use for them.
#include "app/main_window.h"

#include "loader/firmware_image.h"
#include "loader/outcome.h"
#include "loader/session_thread.h"

#include <functional>
#include <optional>

class QScrollArea;
class SerialPort;
class TcpClient;

class WindowAccess {
public:
    explicit WindowAccess(MainWindow& window) : m_window(window) {}

    // Runs `use` on the session thread, where the link components live, and
    // waits for it (during a command: at the command's next wait).
    void withLinks(const std::function<void(SerialPort&, TcpClient&)>& use) { m_window.m_session->withLinks(use); }
    // The link components themselves: read them from the test's thread only
    // while nothing can change them (no command, no attempt under way).
    SerialPort& serialPort() { return m_window.m_session->serialPort(); }
    TcpClient& tcpClient() { return m_window.m_session->tcpClient(); }

    // The image the commands write (the carried one unless another was given).
    const loader::FirmwareImage& image() const { return m_window.image(); }
    // Writes `image` from now on, and shows its record count: a few bursts
    // where the whole image proves no more.
    void useImage(const loader::FirmwareImage& image) { m_window.useImage(image); }

    // The account of the last ending the window showed; none before the first.
    const std::optional<loader::OutcomeAccount>& lastAccount() const { return m_window.m_lastAccount; }
    // The scroll area the layout went into when the window was too large for
    // its screen at the scale factor in use; none otherwise.
    QScrollArea* scrollArea() const { return m_window.m_scrollArea; }

private:
    MainWindow& m_window;
};
