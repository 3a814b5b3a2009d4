#pragma once
// The updater's one window: a thin shell over the loader. It lays out the
// controls, opens and closes the links, starts probe / erase / bank write from
// its buttons and shows what the loader reports in its labels, gauge and boxes.
#include "app/main_window_controls.h"
#include "app/remembered_links.h"
#include "loader/board_session.h"
#include "loader/outcome.h"
#include "loader/session_thread.h"
#include "loader/session_timings.h"
#include "net/board_address.h"
#include "net/socket_types.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;
class QScreen;
class QScrollArea;
struct OpenFailureExplanation;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // timings: how long the board is given, built once by the program's main
    // (its real figures unless a test shortens them).
    explicit MainWindow(const loader::SessionTimings& timings, QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowControls& controls() const { return m_controls; }

    // The links' states, each with its one row of enabled controls.
    enum class LinkState {
        Closed,      // no link open and none being made
        Connecting,  // a network connection being made
        SerialOpen,  // the serial port open, no command running
        NetworkOpen, // connected to the board, no command running
        SerialBusy,  // a probe, an erase or a write running over the serial port
        NetworkBusy, // the same over the network
    };
    LinkState linkState() const;
    // Status-bar panel 0 (406 px, lowered) or 1 (250 px).
    QLabel* statusPanel(int index) const;

    // The buttons' actions, as a click runs them. Only one link is open at a
    // time: opening one while the other is open does nothing.
    void toggleSerialPort();
    void toggleNetwork();
    void probeBoard();
    void updateBank(loader::Bank bank);
    // The address "Conectar ethernet" links to: the address box's text as
    // typed, read; none (and why not) when it is no address.
    std::optional<BoardAddress> chosenAddress(std::string* whyNot = nullptr) const;

    void setVisible(bool visible) override;
    // Runs `action` once the window's first paint is done (soon after, when it
    // is done already): for what the window need not wait for to be seen. The
    // window itself hands the application its icon and the heap its free
    // pages then.
    void afterFirstPaint(std::function<void()> action);

signals:
    // From the session thread: reports wait in the inbox (queued to this thread).
    void reportsWaiting();
    // A probe, erase or write the window started has ended as the session
    // reports it, after every other report of the command has been shown
    // (its ending's words; a box it opened may still be open): another may start.
    void commandFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The tests' view of what the window keeps to itself: the session's link
    // components, the image it writes, its last account, its scroll area
    // (tests/support/window_access.h). The program never uses it.
    friend class WindowAccess;

    // The image the commands write: the carried one, read into records the
    // first time a command needs it, unless another was given.
    const loader::FirmwareImage& image() const { return m_image ? *m_image : loader::FirmwareImage::carried(); }
    // Writes `image` from now on instead of the carried one, and shows its
    // record count.
    void useImage(const loader::FirmwareImage& image);

    // What the session thread reports, handed over to the window's thread.
    class Reports;
    struct Report {
        std::function<void()> show; // empty: the end of a call's reports
        int callEnded = 0;          // then: which call (they are counted from 1)
    };

    // From any thread: `report` runs on the window's thread, after the ones before it.
    void deliver(std::function<void()> report);
    // The oldest report that has come, taken off the queue; none when it is empty.
    std::optional<Report> nextReport();
    // Runs the reports that have come, in order.
    void takeReports();
    // After a call to the session that waits: runs the reports it made, and
    // leaves what came after them for the event loop.
    void takeCallReports();
    // Makes a call to the session that waits (`call`), and runs the reports
    // it made, whether it returns or throws.
    void callSession(const std::function<void()>& call);

    void connectHandlers();
    // Shows the link state's row of controls (see linkState()).
    void showLinkState();
    // The bank buttons the board's last answer allows (both after a probe,
    // only the erased bank after an erase), shown as the link state allows.
    void setWritableBanks(bool bank1, bool bank2);
    void serialPortOpened(const QString& portName);
    void serialPortClosed();
    void networkConnected();
    void networkDisconnected();
    void networkFailed(int code);
    void showConnectFailure(const QString& reason);
    void serialDeviceLost(const QString& portName);
    void fillAddressBox(const QString& shown);
    // The frame around the window, as far as the platform knows it yet.
    QMargins frameMarginsNow() const;
    // The screen the window is on, or the primary one before it has a screen.
    const QScreen* screenNow() const;
    QSize roomOnScreen() const;
    // Puts the layout into a scroll area when, scaled, it is larger than the screen.
    void fitToScreen();
    // Keeps the whole frame on the screen's free area (see window_placement.h).
    void placeOnScreen();

    bool linkOpen() const { return m_serialOpen || m_networkOpen; }
    // Starts a board command over the open link, one at a time: a second one
    // would interleave its bytes with the first one's (a bank write in
    // particular). False when none may start now.
    bool startCommand();
    void commandEnded();
    void showProbeResult(const loader::ProbeResult& result, const loader::OutcomeAccount& account);
    void eraseEnded(loader::Bank bank, const loader::EraseResult& erased, const loader::OutcomeAccount& account);
    void showWriteOutcome(const loader::OutcomeAccount& account);
    void showEnding(const loader::OutcomeAccount& account);
    void showBankContent(const loader::OutcomeAccount& account);
    // The ending's whole sentence beside the page; empty clears it.
    void showNotice(const QString& text);
    void forgetBoard();
    // During a write: asks whether to stop it (`action` says what the
    // technician asked for); true when the write may stop.
    bool writeMayStop(const QString& question);
    bool linkMayCloseDuringWrite();
    // The write has ended: a question about stopping it has lost its moment.
    void withdrawStopQuestion();
    // A port that did not open: the status, the notice and the account say
    // why and what to do; returns the next step for the error box.
    QString showSerialOpenFailure(const QString& port, const OpenFailureExplanation& explanation, int code);
    // The counters and the gauge back to nothing, before an erase or a write fills them.
    void clearCounters();
    // Where the focus waits when the control that had it can no longer be
    // used: always a control in sight (see showLinkState).
    QWidget* restingFocus() const;
    // Once a command has ended: the control the technician will want next.
    QWidget* focusAfterCommand() const;
    enum class StatusLife { Lasting, Passing };
    void showStatus(const QString& text, StatusLife life);
    void clearPassingStatus();
    void showStep(const QString& text);
    void showWriteStep(loader::Bank bank, loader::WriteStep step);

    // How long the board is given.
    const loader::SessionTimings m_timings;
    const loader::FirmwareImage* m_image = nullptr;
    MainWindowControls m_controls;
    std::mutex m_inboxLock;
    std::deque<Report> m_inbox;
    int m_callsEnded = 0; // session thread: the calls it has run
    int m_callsMade = 0;  // window thread: the calls it has made
    std::unique_ptr<Reports> m_reports;
    // The links and the session, on a thread of their own.
    std::unique_ptr<loader::SessionThread> m_session;
    // The links as the session last reported them.
    bool m_serialOpen = false;
    bool m_networkOpen = false;
    QString m_serialPortName;
    bool m_commandRunning = false;
    // The button that started the command running or last run.
    QPushButton* m_commandButton = nullptr;
    // The link last opened or tried is the serial one (else the network).
    bool m_serialChosenLast = true;
    // "Stop the write?" while it is open: the write's end withdraws it.
    QPointer<QMessageBox> m_stopQuestion;
    // The bank a write is going into, while it runs.
    std::optional<loader::Bank> m_writingBank;
    // A network connection is being made (from the click until it is made or fails).
    bool m_connectAttempt = false;
    std::array<bool, 2> m_writableBanks {false, false};
    // From the moment the window is asked to close: a transfer in progress
    // then ends without further boxes.
    bool m_closing = false;
    bool m_passingStatus = false; // panel 0 shows a text the next event replaces
    bool m_stepShown = false;     // panel 0 shows what an erase or a write is doing
    bool m_placed = false;
    bool m_painted = false;
    std::vector<std::function<void()>> m_afterFirstPaint;
    // Holds the layout when the scaled window does not fit its screen; else none.
    QScrollArea* m_scrollArea = nullptr;
    // Until the window is first activated its frame may still grow (the window
    // manager adds the title bar after mapping); the placement is checked once more then.
    bool m_placementChecked = false;
    RememberedLinks m_remembered;
    // The address of the attempt under way or of the connection, as typed.
    BoardAddress m_networkAddress;
    // The account of the last ending the window showed (a probe, an erase, a
    // write, a link that did not open); none before the first.
    std::optional<loader::OutcomeAccount> m_lastAccount;
};
