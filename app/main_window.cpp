#include "app/main_window.h"

#include "app/banner.h"
#include "app/button_keys.h"
#include "app/ending_words.h"
#include "app/message_boxes.h"
#include "app/application_identity.h"
#include "app/startup_platform.h"
#include "app/system_error_words.h"
#include "app/window_placement.h"
#include "core/exception.h"
#include "data/application_icon.h"
#include "data/project_version.h"
#include "data/embedded.h"
#include "net/tcp_client.h"
#include "translations/language.h"
#include "net/tcp_connection.h"
#include "loader/tcp_link.h"
#include "serial/open_failure.h"
#include "serial/serial_port.h"
#include "ui/gauge.h"
#include "ui/look.h"
#include "ui/shape.h"
#include "ui/status_bar.h"
#include "loader/outcome.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {
// The board's factory-default LAN address, shown at start.
const char* const BoardDefaultAddress = "192.168.1.200";
const QString NeutralStatus = QStringLiteral("Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0");

// An address as the status bar and the remembered list show it: the port only
// when it is not the board's (a port typed is named, the usual one needs no word).
QString addressText(const BoardAddress& address, bool withPort)
{
    QString text = QString::fromStdString(address.host);
    if (withPort || address.port != loader::TcpLink::BoardPort)
        text += QLatin1Char(':') + QString::number(address.port);
    return text;
}

QString bankName(loader::Bank bank)
{
    return bank == loader::Bank::M1 ? QStringLiteral("M1") : QStringLiteral("M2");
}

// Reply bytes as the labels show them: one character per byte.
QString replyText(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The carried image's record count, as FirmwareImage counts it (its lines less
// the first record and the empty line after the last break), without reading
// the image before a command needs it.
int carriedRecordCount()
{
    return static_cast<int>(embedded::firmwareLineCount()) - 2;
}

QString versionText(const std::string& version)
{
    QString text = QStringLiteral("Firmware Vr.: ");
    if (!version.empty())
        text += replyText(version.substr(0, 1));
    text += QLatin1Char('.');
    if (version.size() > 1)
        text += replyText(version.substr(1, 1));
    return text;
}
} // namespace

MainWindow::MainWindow(const loader::SessionTimings& timings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      m_timings(timings)
{
    // A Portuguese program: the texts the project adds are shown in Portuguese
    // whatever the user's locale (the window's own texts are Portuguese already).
    translations::install(QStringLiteral("pt_BR"));
    // Qt's own texts too: the text boxes' context menu, standard buttons.
    translations::installQtTranslations(QStringLiteral("pt_BR"));
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Atualizador KTR06 Software v" KTR_VERSION_MAJOR_MINOR " - Monitor 7.0"));
    setFixedSize(831, 633);
    setFont(look::font(look::sansFamily, 12));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    // The links and every board command live on the session's thread; what
    // it reports comes back here.
    connect(this, &MainWindow::reportsWaiting, this, &MainWindow::takeReports, Qt::QueuedConnection);
    m_reports = std::make_unique<Reports>(*this);
    m_session = std::make_unique<loader::SessionThread>(m_timings, *m_reports);
    buildMainWindowLayout(this, m_controls, [] { return decodeJpeg(embedded::bannerJpeg()); });
    // The port and the address used last are offered first.
    SerialPortBox* portBox = m_controls.serialPortBox;
    portBox->offerRemembered(m_remembered.lastPort(), QStringLiteral("COM1"),
                             availableSerialPorts(portBox->stableNameDirectory()));
    const QStringList addresses = m_remembered.addresses();
    fillAddressBox(addresses.isEmpty() ? QString::fromLatin1(BoardDefaultAddress) : addresses.front());
    ButtonKeys::install(this);
    connectHandlers();
    showLinkState();
    m_controls.recordCountValue->setText(QString::number(carriedRecordCount()));
    // Boxes from now on are this window's modal children, centred over it.
    MessageBoxes::setOwnerWindow(this);
    // The icon once the window is up: the window system gets it moments
    // after the first paint, which waits neither for the icon's pictures nor
    // for their conversion for the window system. Then the heap's free pages
    // go back to the system: start-up's buffers are all freed by then.
    afterFirstPaint([] {
        if (QGuiApplication::windowIcon().isNull())
            ApplicationIdentity::setIcon(embedded::applicationIcon());
        StartupPlatform::returnFreedMemory();
    });
}

void MainWindow::useImage(const loader::FirmwareImage& image)
{
    m_image = &image;
    m_controls.recordCountValue->setText(QString::number(image.recordCount()));
}

MainWindow::~MainWindow()
{
    // A link still open is closed now, while the controls its handlers would
    // relabel are still there; then the handlers are let go.
    if (MessageBoxes::ownerWindow() == this)
        MessageBoxes::setOwnerWindow(nullptr);
    // The session thread stops what runs, closes the links and ends; what
    // it reported meanwhile is no longer shown.
    m_closing = true;
    m_session.reset();
}

// Each report copies what it tells: the session thread goes on meanwhile.
class MainWindow::Reports final : public loader::SessionReports {
public:
    explicit Reports(MainWindow& window) : m_window(window) {}

    void serialOpened(const std::string& portName) override
    {
        m_window.deliver([w = &m_window, name = QString::fromStdString(portName)] { w->serialPortOpened(name); });
    }
    void serialClosed() override
    {
        m_window.deliver([w = &m_window] { w->serialPortClosed(); });
    }
    void serialDeviceLost(const std::string& portName) override
    {
        m_window.deliver([w = &m_window, name = QString::fromStdString(portName)] { w->serialDeviceLost(name); });
    }
    void networkConnected() override
    {
        m_window.deliver([w = &m_window] { w->networkConnected(); });
    }
    void networkDisconnected() override
    {
        m_window.deliver([w = &m_window] { w->networkDisconnected(); });
    }
    void networkFailed(int code) override
    {
        m_window.deliver([w = &m_window, code] { w->networkFailed(code); });
    }
    void probed(const loader::ProbeResult& result, const loader::OutcomeAccount& account) override
    {
        m_window.deliver([w = &m_window, result, account] {
            if (!w->m_closing)
                w->showProbeResult(result, account);
        });
    }
    void eraseEnded(loader::Bank bank, const loader::EraseResult& result,
                    const loader::OutcomeAccount& account) override
    {
        m_window.deliver([w = &m_window, bank, result, account] { w->eraseEnded(bank, result, account); });
    }
    void writeEnded(const loader::OutcomeAccount& account) override
    {
        m_window.deliver([w = &m_window, account] {
            w->m_writingBank.reset();
            // Asked while the write ran, unanswered: it would stand under the
            // ending and tell of a write that is over.
            w->withdrawStopQuestion();
            if (!w->m_closing)
                w->showWriteOutcome(account);
        });
    }
    void writeDeclined(const loader::OutcomeAccount& account) override
    {
        m_window.deliver([w = &m_window, account] {
            if (!w->m_closing)
                w->showEnding(account);
        });
    }
    void commandEnded() override
    {
        m_window.deliver([w = &m_window] { w->commandEnded(); });
    }
    void callEnded() override
    {
        {
            const std::lock_guard lock(m_window.m_inboxLock);
            m_window.m_inbox.push_back({{}, ++m_window.m_callsEnded});
        }
    }
    void unhandledError(const std::string& message, int systemCode) override
    {
        m_window.deliver([message, systemCode] { MessageBoxes::showErrorBox(Exception(message, systemCode)); });
    }

    // The counters and the gauge follow the session.
    void recordSent(int index) override
    {
        m_window.deliver([w = &m_window, index] { w->m_controls.recordValue->setText(QString::number(index)); });
    }
    void progressChanged(int percent) override
    {
        m_window.deliver([w = &m_window, percent] { w->m_controls.progressGauge->setProgress(percent); });
    }
    void attemptsChanged(int attempts) override
    {
        m_window.deliver(
            [w = &m_window, attempts] { w->m_controls.attemptsValue->setText(QString::number(attempts)); });
    }
    void errorsChanged(int errors) override
    {
        m_window.deliver([w = &m_window, errors] { w->m_controls.errorsValue->setText(QString::number(errors)); });
    }
    void writeStepChanged(loader::WriteStep step) override
    {
        m_window.deliver([w = &m_window, step] {
            if (w->m_writingBank && !w->m_closing)
                w->showWriteStep(*w->m_writingBank, step);
        });
    }

private:
    MainWindow& m_window;
};

void MainWindow::deliver(std::function<void()> report)
{
    {
        const std::lock_guard lock(m_inboxLock);
        m_inbox.push_back({std::move(report)});
    }
    // A queued signal carries nothing of ours across: the report went through
    // the inbox's lock (a lambda queued instead is written here and read on
    // the window's thread under Qt's own lock, which a ThreadSanitizer build
    // cannot see into).
    emit reportsWaiting();
}

// A report may open a box, whose own loop takes the reports after it: each is
// taken off the queue before it runs, so each runs once and in order.
std::optional<MainWindow::Report> MainWindow::nextReport()
{
    const std::lock_guard lock(m_inboxLock);
    if (m_inbox.empty())
        return std::nullopt;
    Report report = std::move(m_inbox.front());
    m_inbox.pop_front();
    return report;
}

void MainWindow::takeReports()
{
    while (std::optional<Report> report = nextReport())
        if (report->show)
            MessageBoxes::guarded(report->show);
}

void MainWindow::callSession(const std::function<void()>& call)
{
    ++m_callsMade;
    try {
        call();
    } catch (...) {
        // What the call reported before it failed (a socket it dropped) is
        // shown before its error is.
        takeCallReports();
        throw;
    }
    takeCallReports();
}

void MainWindow::takeCallReports()
{
    while (std::optional<Report> report = nextReport()) {
        if (report->show)
            MessageBoxes::guarded(report->show);
        else if (report->callEnded == m_callsMade)
            return;
    }
}

QLabel* MainWindow::statusPanel(int index) const
{
    return m_controls.statusBar->panel(index);
}

// Panel 0 is narrower than many reasons: the whole text is its tooltip too.
// A passing text (a probe without an answer, a device gone) gives way to the
// next event's; a text the window has always shown keeps its usual life.
void MainWindow::showStatus(const QString& text, StatusLife life)
{
    QLabel* panel = statusPanel(0);
    panel->setText(text);
    panel->setToolTip(text);
    m_passingStatus = life == StatusLife::Passing;
    m_stepShown = false;
}

// What an erase or a write is doing now; the ending replaces it.
void MainWindow::showStep(const QString& text)
{
    showStatus(text, StatusLife::Lasting);
    m_stepShown = true;
}

void MainWindow::showWriteStep(loader::Bank bank, loader::WriteStep step)
{
    switch (step) {
    case loader::WriteStep::Sending: showStep(tr("Writing %1").arg(bankName(bank))); return;
    case loader::WriteStep::LettingQuiet:
        showStep(tr("Writing %1: waiting for the line to fall quiet").arg(bankName(bank)));
        return;
    case loader::WriteStep::Checking:
        showStep(tr("Writing %1: checking what the board received").arg(bankName(bank)));
        return;
    }
}

void MainWindow::clearPassingStatus()
{
    if (m_passingStatus)
        showStatus(NeutralStatus, StatusLife::Lasting);
}

void MainWindow::setVisible(bool visible)
{
    if (visible && !m_placed) {
        m_placed = true;
        create();
        fitToScreen();
        placeOnScreen();
    }
    QWidget::setVisible(visible);
}

void MainWindow::afterFirstPaint(std::function<void()> action)
{
    if (m_painted)
        QTimer::singleShot(0, this, std::move(action));
    else
        m_afterFirstPaint.push_back(std::move(action));
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // Queued: it runs once this paint has reached the screen.
        for (std::function<void()>& action : std::exchange(m_afterFirstPaint, {}))
            QTimer::singleShot(0, this, std::move(action));
    }
    if (event->type() == QEvent::WindowActivate && m_placed && !m_placementChecked) {
        m_placementChecked = true;
        // The real frame may be larger than the one assumed: a scrolling
        // window shrinks to keep it on the screen.
        if (m_scrollArea)
            resize(size().boundedTo(roomOnScreen()));
        placeOnScreen();
    }
    return QWidget::event(event);
}

// The frame as far as the platform knows it; before an X11 window is mapped it
// knows none, and a title bar is assumed.
QMargins MainWindow::frameMarginsNow() const
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return frame.isNull() ? estimatedFrameMargins(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this))
                          : frame;
}

// At a scale factor above 1 the fixed layout can be larger than the screen:
// 831 x 633 at 2 is 1662 x 1266 pixels, taller than a 1080-line screen. Then
// the layout goes into a scroll area and the window becomes as large as the
// screen's free area allows, and resizable up to the whole layout. The status
// bar stays out of the scroll area, along the window's bottom edge, so what it
// says ("Sem resposta da KTR06", how a write ended) is always in view. Every
// control keeps its size, place and the sharpness of the scale the technician
// chose, and is reached by scrolling (the keyboard's focus scrolls it into
// view too). Drawing the layout at a smaller scale instead would mean
// scaling finished pixels, blurring every text. At 1 nothing changes.
void MainWindow::fitToScreen()
{
    const QScreen* screen = screenNow();
    if (!screen || screen->devicePixelRatio() <= 1.0 || m_scrollArea)
        return;
    const QSize room = roomOnScreen();
    const QSize layoutSize = size();
    if (layoutSize.width() <= room.width() && layoutSize.height() <= room.height())
        return;

    // The layout moves, unchanged and in its drawing order, onto a canvas of
    // its own size with the window's colours and font.
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("layoutCanvas"));
    canvas->setPalette(palette());
    canvas->setFont(font());
    canvas->setAutoFillBackground(true);
    StatusBar* statusBar = m_controls.statusBar;
    canvas->setFixedSize(layoutSize.width(), statusBar->y());
    // Moving a control loses the window's focus: it goes back where it was.
    const QPointer<QWidget> focus = focusWidget();
    const QObjectList ownChildren = children(); // a copy: moving a child changes the list
    for (QObject* child : ownChildren) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && widget != statusBar)
            widget->setParent(canvas);
    }
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("layoutScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scrollArea->setWidget(canvas);
    // The Tab key goes from control to control as at 1 (each scrolled into
    // view), never to the area itself, which shows no focus.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    if (focus)
        focus->setFocus();
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    fill->addWidget(m_scrollArea, 1);
    statusBar->setFixedHeight(statusBar->height());
    statusBar->setMinimumWidth(0);
    fill->addWidget(statusBar);

    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    const QSize whole = layoutSize + QSize(bar, bar);
    setMinimumSize(QSize(std::min(whole.width(), 320), std::min(whole.height(), 240)));
    setMaximumSize(whole);
    resize(whole.boundedTo(room));
}

// The screen the window is on, or the primary one before it has a screen.
const QScreen* MainWindow::screenNow() const
{
    return windowHandle() && windowHandle()->screen() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
}

// The largest window whose frame fits the screen's free area.
QSize MainWindow::roomOnScreen() const
{
    const QScreen* screen = screenNow();
    const QMargins frame = frameMarginsNow();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    return {available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom()};
}

// Moving a window places its frame.
void MainWindow::placeOnScreen()
{
    const QScreen* screen = screenNow();
    if (!screen)
        return;
    const QMargins frame = frameMarginsNow();
    const QPoint topLeft = frameTopLeft(size().grownBy(frame), screen->availableGeometry());
    if (topLeft != frameGeometry().topLeft())
        move(topLeft);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Close box, system menu, Alt+F4 and the close button all arrive here.
    // During a bank write the technician is asked first: stopping leaves the
    // bank partly written. Confirmed, whatever link is open is closed and the
    // transfer ends without further questions.
    if (m_writingBank && !m_closing
        && !writeMayStop(tr("A write into %1 is under way: closing now stops it and leaves %1 partly written. Stop the "
                            "write and close?"))) {
        event->ignore();
        return;
    }
    m_closing = true;
    m_session->stop();
    MessageBoxes::guarded([&] {
        callSession([&] { m_session->closeSerial(); });
        callSession([&] { m_session->closeNetwork(); });
    });
    takeReports();
    event->accept();
}

// Buttons enter through the error box's guard. The link components' events
// are not guarded here: an error they raise reaches the component, which ends
// what it was doing and reports it through the application's error box.
void MainWindow::connectHandlers()
{
    const MainWindowControls& c = m_controls;
    const auto guarded = [](auto action) { return [action] { MessageBoxes::guarded(action); }; };
    connect(c.openSerialButton, &QPushButton::clicked, this, guarded([this] { toggleSerialPort(); }));
    connect(c.connectButton, &QPushButton::clicked, this, guarded([this] { toggleNetwork(); }));
    connect(c.probeButton, &QPushButton::clicked, this, guarded([this] { probeBoard(); }));
    connect(c.bank1UpdateButton, &QPushButton::clicked, this, guarded([this] { updateBank(loader::Bank::M1); }));
    connect(c.bank2UpdateButton, &QPushButton::clicked, this, guarded([this] { updateBank(loader::Bank::M2); }));
}

// Which controls the technician may use in each of the links' states. Every
// link event and every command's start and end shows the row of the state the
// links are in now; nothing else enables or disables these controls. The bank
// buttons are on in a row that allows them only for the banks the board's
// last answer made writable.
namespace {
struct LinkControlsRow {
    bool serialLit;
    const char* serialCaption;
    bool serialEnabled;
    bool networkLit;
    const char* networkCaption;
    bool networkEnabled;
    bool probeEnabled;
    bool banksAllowed;
};

const LinkControlsRow& linkControlsRow(MainWindow::LinkState state)
{
    using State = MainWindow::LinkState;
    static const LinkControlsRow closed {false, "Abrir &serial", true, false, "Conectar &ethernet", true, false, false};
    // The connect button gives the attempt up (its caption is the window's, see showLinkState).
    static const LinkControlsRow connecting {false, "Abrir &serial", true, false, "Conectar &ethernet",
                                             true,  false,           false};
    static const LinkControlsRow serialOpen {true, "Fechar &serial", true, false, "Conectar &ethernet", false, true,
                                             true};
    static const LinkControlsRow networkOpen {false, "Abrir &serial", false, true, "Desconectar &ethernet", true, true,
                                              true};
    // A command runs: its link can still be closed (that ends it); no second
    // command may start, its bytes would interleave with the first one's.
    static const LinkControlsRow serialBusy {true, "Fechar &serial", true, false, "Conectar &ethernet", false, false,
                                             false};
    static const LinkControlsRow networkBusy {false, "Abrir &serial", false, true, "Desconectar &ethernet",
                                              true,  false,           false};
    switch (state) {
    case State::Closed: return closed;
    case State::Connecting: return connecting;
    case State::SerialOpen: return serialOpen;
    case State::NetworkOpen: return networkOpen;
    case State::SerialBusy: return serialBusy;
    case State::NetworkBusy: return networkBusy;
    }
    return closed;
}
} // namespace

MainWindow::LinkState MainWindow::linkState() const
{
    if (m_serialOpen)
        return m_commandRunning ? LinkState::SerialBusy : LinkState::SerialOpen;
    if (m_networkOpen)
        return m_commandRunning ? LinkState::NetworkBusy : LinkState::NetworkOpen;
    return m_connectAttempt ? LinkState::Connecting : LinkState::Closed;
}

void MainWindow::showLinkState()
{
    const LinkControlsRow& row = linkControlsRow(linkState());
    const MainWindowControls& c = m_controls;
    QWidget* const focused = focusWidget();
    c.serialIndicator->setBrushColor(row.serialLit ? look::amberAccent() : QColor(Qt::black));
    c.openSerialButton->setText(QString::fromLatin1(row.serialCaption));
    c.openSerialButton->setEnabled(row.serialEnabled);
    c.networkIndicator->setBrushColor(row.networkLit ? look::amberAccent() : QColor(Qt::black));
    c.connectButton->setText(linkState() == LinkState::Connecting ? tr("Cancel conn&ecting")
                                                                  : QString::fromLatin1(row.networkCaption));
    c.connectButton->setEnabled(row.networkEnabled);
    c.probeButton->setEnabled(row.probeEnabled);
    c.bank1UpdateButton->setEnabled(row.banksAllowed && m_writableBanks[0]);
    c.bank2UpdateButton->setEnabled(row.banksAllowed && m_writableBanks[1]);
    // What the indicators' colours say, for a screen reader.
    c.serialIndicator->setAccessibleName(row.serialLit ? tr("Serial link: open") : tr("Serial link: closed"));
    const LinkState state = linkState();
    c.networkIndicator->setAccessibleName(row.networkLit                   ? tr("Network link: connected")
                                          : state == LinkState::Connecting ? tr("Network link: connecting")
                                                                           : tr("Network link: not connected"));
    // A control that had the focus and can no longer be used hands it on
    // (on its own, the next in the Tab order takes it, whatever that is).
    if (focused && !focused->isEnabled())
        if (QWidget* rest = restingFocus())
            rest->setFocus(Qt::OtherFocusReason);
}

// While a command runs: its link's button, the one thing that acts then (it
// asks before stopping a write). Otherwise the next step the links allow.
QWidget* MainWindow::restingFocus() const
{
    const MainWindowControls& c = m_controls;
    std::vector<QPushButton*> candidates;
    if (m_serialOpen || m_networkOpen) {
        QPushButton* linkButton = m_serialOpen ? c.openSerialButton : c.connectButton;
        if (!m_commandRunning)
            candidates.push_back(c.probeButton);
        candidates.push_back(linkButton);
    } else if (m_serialChosenLast) {
        candidates = {c.openSerialButton, c.connectButton};
    } else {
        candidates = {c.connectButton, c.openSerialButton};
    }
    for (QPushButton* button : candidates)
        if (button->isEnabled())
            return button;
    return nullptr;
}

// Back to the button that started the command, while it can be used; after a
// bank written whole, to "Analisar KTR06" instead, which reads the versions
// it now holds (Enter on "Atualizar" would erase it again).
QWidget* MainWindow::focusAfterCommand() const
{
    const MainWindowControls& c = m_controls;
    if (m_lastAccount && m_lastAccount->operation == loader::Operation::Write && m_lastAccount->succeeded()
        && c.probeButton->isEnabled())
        return c.probeButton;
    if (m_commandButton && m_commandButton->isEnabled())
        return m_commandButton;
    return restingFocus();
}

void MainWindow::setWritableBanks(bool bank1, bool bank2)
{
    m_writableBanks = {bank1, bank2};
    showLinkState();
}

// Asked as closing the window asks; Enter and Escape keep the write going.
bool MainWindow::writeMayStop(const QString& question)
{
    if (!m_writingBank)
        return true;
    const QString asked = question.arg(bankName(*m_writingBank));
    // Withdrawn when the write ends first: then nothing is stopped, and the
    // technician reads the ending instead.
    return MessageBoxes::show(MessageBoxes::Kind::Confirmation, asked, {}, MessageBoxes::Answer::No, &m_stopQuestion)
           == MessageBoxes::Answer::Yes;
}

void MainWindow::withdrawStopQuestion()
{
    MessageBoxes::withdraw(m_stopQuestion.data());
}

// Closing either link during a write asks first, in the same words.
bool MainWindow::linkMayCloseDuringWrite()
{
    return writeMayStop(tr("A write into %1 is under way: closing the link now stops it and leaves %1 partly "
                           "written. Stop the write and close the link?"));
}

void MainWindow::toggleSerialPort()
{
    if (m_serialOpen) {
        if (!linkMayCloseDuringWrite())
            return;
        // A command running ends with the link.
        m_session->stop();
        callSession([&] { m_session->closeSerial(); });
        return;
    }
    if (m_networkOpen)
        return;
    // An attempt of its own: what the last one ended with no longer holds.
    showNotice({});
    m_serialChosenLast = true;
    // The technician chose the serial line: a network attempt still under way
    // is given up, or both links could end up open.
    if (m_connectAttempt) {
        m_connectAttempt = false;
        callSession([&] { m_session->closeNetwork(); });
        showStatus(NeutralStatus, StatusLife::Lasting);
        // Should the port not open, the network is the technician's again.
        showLinkState();
    }
    const ChosenSerialPort port = m_controls.serialPortBox->chosenPort();
    if (port.path.isEmpty()) {
        // Nothing is opened, as for an empty address; the button stays the technician's.
        showStatus(tr("No serial port given: type or pick one"), StatusLife::Passing);
        return;
    }
    try {
        callSession([&] { m_session->openSerial(port.path.toStdString()); });
    } catch (const SerialOpenError& error) {
        // The serial component words the system's code in the window's
        // language already (core/system_error_words.h).
        const OpenFailureExplanation& explanation = error.explanation();
        std::string message = error.what();
        // The box ends with what to do, unless the system's hints say it already.
        const QString next = showSerialOpenFailure(port.path, explanation, error.systemCode());
        if (explanation.hints.empty())
            message += "\n" + next.toStdString();
        throw Exception(message, error.systemCode());
    }
    if (m_serialOpen)
        m_remembered.rememberPort(port.remembered);
}

void MainWindow::toggleNetwork()
{
    if (m_networkOpen) {
        if (!linkMayCloseDuringWrite())
            return;
        m_session->stop();
        callSession([&] { m_session->closeNetwork(); });
        return;
    }
    if (m_connectAttempt) {
        // The technician gives the attempt up: the same button that started it.
        m_connectAttempt = false;
        callSession([&] { m_session->closeNetwork(); });
        showLinkState();
        showStatus(tr("Connecting to %1 given up").arg(addressText(m_networkAddress, false)), StatusLife::Passing);
        return;
    }
    if (m_serialOpen)
        return;
    // An attempt of its own: what the last one ended with no longer holds.
    showNotice({});
    m_serialChosenLast = false;
    std::string whyNot;
    const std::optional<BoardAddress> address = chosenAddress(&whyNot);
    if (!address) {
        // Nothing is attempted; the connect button stays the technician's.
        showStatus(QString::fromUtf8("Endereço inválido: ") + QString::fromStdString(whyNot), StatusLife::Passing);
        return;
    }
    m_networkAddress = *address;
    m_connectAttempt = true;
    showLinkState();
    showStatus(QStringLiteral("Conectando em ") + addressText(*address, false), StatusLife::Passing);
    try {
        // How the attempt ends comes as a report, unless it ends at once.
        callSession([&] { m_session->connectTo(address->host, address->port); });
    } catch (const Exception& error) {
        // Not started at all (no route to the address, for one): the button
        // goes back, the status bar says why as for a refused address, and the
        // error box shows the socket's own message.
        m_connectAttempt = false;
        showLinkState();
        if (error.systemCode() != 0)
            showConnectFailure(systemErrorWords(error.systemCode()));
        else
            showStatus(NeutralStatus, StatusLife::Lasting);
        throw;
    } catch (...) {
        m_connectAttempt = false;
        showLinkState();
        showStatus(NeutralStatus, StatusLife::Lasting);
        throw;
    }
}

std::optional<BoardAddress> MainWindow::chosenAddress(std::string* whyNot) const
{
    return parseBoardAddress(m_controls.addressBox->currentText().toStdString(), loader::TcpLink::BoardPort, whyNot);
}

void MainWindow::serialPortOpened(const QString& portName)
{
    m_serialOpen = true;
    m_serialPortName = portName;
    forgetBoard();
    m_writableBanks = {false, false};
    showLinkState();
    // Replaces what an earlier port or attempt left (a device gone, a failed connection).
    showStatus(tr("Serial port %1 open").arg(portName), StatusLife::Passing);
}

void MainWindow::serialPortClosed()
{
    m_serialOpen = false;
    m_writableBanks = {false, false};
    showLinkState();
    clearPassingStatus();
}

void MainWindow::serialDeviceLost(const QString& portName)
{
    // The port has closed itself.
    serialPortClosed();
    showStatus(QStringLiteral("Dispositivo serial desconectado: ") + portName, StatusLife::Passing);
}

void MainWindow::networkConnected()
{
    m_connectAttempt = false;
    m_networkOpen = true;
    if (m_serialOpen) {
        // Only one link at a time; the serial line was chosen first.
        callSession([&] { m_session->closeNetwork(); });
        return;
    }
    forgetBoard();
    m_writableBanks = {false, false};
    showLinkState();
    showStatus(QStringLiteral("Conectado a ") + addressText(m_networkAddress, true), StatusLife::Passing);
    m_remembered.rememberAddress(addressText(m_networkAddress, false));
    fillAddressBox(m_controls.addressBox->currentText());
}

// The remembered addresses, most recent first, and the board's factory default.
void MainWindow::fillAddressBox(const QString& shown)
{
    QStringList items = m_remembered.addresses();
    if (!items.contains(QString::fromLatin1(BoardDefaultAddress)))
        items.append(QString::fromLatin1(BoardDefaultAddress));
    QComboBox* box = m_controls.addressBox;
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(items);
    box->setEditText(shown);
}

void MainWindow::networkDisconnected()
{
    m_connectAttempt = false;
    m_networkOpen = false;
    m_writableBanks = {false, false};
    showLinkState();
    // The status no longer says "connected" (nor "connecting", for an attempt
    // given up); "Apagando M1" keeps its life.
    clearPassingStatus();
}

// A connection attempt that failed (refused, unreachable, no answer by the
// deadline, a name that does not resolve) gives the technician the connect
// button back instead of leaving the window "connecting", and says why.
void MainWindow::networkFailed(int code)
{
    // A late word from an attempt given up (or a link opened meanwhile) changes nothing.
    if (!m_connectAttempt)
        return;
    m_connectAttempt = false;
    showLinkState();
    const ConnectFailure failure = describeConnectFailure(code);
    showConnectFailure(failure.noAnswer ? QStringLiteral("sem resposta") : QString::fromStdString(failure.reason));
}

void MainWindow::showConnectFailure(const QString& reason)
{
    const QString failure = QStringLiteral("Falha ao conectar em ") + addressText(m_networkAddress, false)
                            + QStringLiteral(": ") + reason;
    showStatus(failure, StatusLife::Passing);
    // The core's account of a link that did not open, as ktr06-flash gives it.
    m_lastAccount = loader::linkNotOpened(reason.toStdString(), 0);
    // The next step as a sentence of its own, as every ending's.
    QString next = QString::fromStdString(loader::nextStepText(m_lastAccount->next));
    if (!next.isEmpty())
        next[0] = next[0].toUpper();
    showNotice(failure + QStringLiteral(". ") + next + QLatin1Char('.'));
}

QString MainWindow::showSerialOpenFailure(const QString& port, const OpenFailureExplanation& explanation, int code)
{
    QString reason = QString::fromStdString(explanation.reason);
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    QString next;
    if (!explanation.hints.empty()) {
        QStringList hints;
        for (const std::string& hint : explanation.hints)
            hints << QString::fromStdString(hint);
        next = hints.join(QLatin1Char(' '));
    } else if (explanation.absent) {
        next = tr("Plug in the board's adapter or pick one of the ports present, then try again.");
    } else if (explanation.refused) {
        next = tr("Type or pick the board's serial port, then try again.");
    } else {
        next = tr("Check the adapter and its cable, then try again.");
    }
    const QString failure = tr("Could not open the serial port %1: %2").arg(port, reason);
    showStatus(failure, StatusLife::Passing);
    // The core's account of a link that did not open, as for a connection.
    m_lastAccount = loader::linkNotOpened(reason.toStdString(), code);
    showNotice(failure + QStringLiteral(". ") + next);
    return next;
}

bool MainWindow::startCommand()
{
    if (m_commandRunning || m_closing || !linkOpen())
        return false;
    m_commandRunning = true;
    showNotice({});
    showLinkState();
    return true;
}

void MainWindow::commandEnded()
{
    m_commandRunning = false;
    m_writingBank.reset();
    if (m_closing) {
        emit commandFinished();
        return;
    }
    showLinkState();
    // The focus waited on the link's button (or was lost with its control):
    // it goes where the technician goes next. Moved elsewhere meanwhile, it stays.
    QWidget* focus = focusWidget();
    if (!focus || !focus->isEnabled() || focus == m_controls.openSerialButton || focus == m_controls.connectButton)
        if (QWidget* next = focusAfterCommand())
            next->setFocus(Qt::OtherFocusReason);
    emit commandFinished();
}

void MainWindow::probeBoard()
{
    if (!startCommand())
        return;
    m_commandButton = m_controls.probeButton;
    // The versions the board is asked for are no longer known.
    for (QLabel* label : {m_controls.bank1VersionLabel, m_controls.bank2VersionLabel})
        label->setText(QStringLiteral("Firmware"));
    m_session->probe(image());
}

void MainWindow::showProbeResult(const loader::ProbeResult& result, const loader::OutcomeAccount& account)
{
    const MainWindowControls& c = m_controls;
    m_lastAccount = account;
    switch (result.outcome) {
    case loader::ProbeOutcome::Versions:
        // The board answers now: an earlier "no answer" no longer holds.
        clearPassingStatus();
        c.bank1VersionLabel->setText(versionText(result.bank1Version));
        c.bank2VersionLabel->setText(versionText(result.bank2Version));
        setWritableBanks(true, true);
        return;
    case loader::ProbeOutcome::OldLoader:
        setWritableBanks(m_writableBanks[0], false);
        showEnding(account);
        MessageBoxes::show(MessageBoxes::Kind::Plain, QStringLiteral("Monitor Versão Não Válida !!"));
        return;
    case loader::ProbeOutcome::NoReply:
    case loader::ProbeOutcome::LinkFailed:
    case loader::ProbeOutcome::Cancelled: showEnding(account); return;
    }
}

void MainWindow::updateBank(loader::Bank bank)
{
    if (!startCommand())
        return;
    m_commandButton = bank == loader::Bank::M1 ? m_controls.bank1UpdateButton : m_controls.bank2UpdateButton;
    // The counters and the gauge are this erase's and its write's from now on.
    clearCounters();
    showStep(QStringLiteral("Apagando ") + bankName(bank));
    m_session->eraseForWrite(bank, image());
}

void MainWindow::eraseEnded(loader::Bank bank, const loader::EraseResult& erased, const loader::OutcomeAccount& account)
{
    if (m_closing)
        return;
    const QString name = bankName(bank);
    showBankContent(account);
    if (erased.outcome != loader::EraseOutcome::Erased) {
        showEnding(account);
        if (erased.outcome == loader::EraseOutcome::NoReply)
            MessageBoxes::show(MessageBoxes::Kind::Error,
                               QStringLiteral("Sem resposta ao apagar ") + name
                                   + QStringLiteral(". O banco pode estar apagado: repita a atualização."),
                               EndingWords::statusText(account));
        return;
    }

    // Only the erased bank can be written now.
    setWritableBanks(bank == loader::Bank::M1, bank == loader::Bank::M2);
    const QString question = QStringLiteral("Posição ") + name + QStringLiteral(" deletada. Gravar nova versão em ")
                             + name + QStringLiteral("?");
    // The session waits for the answer; the window goes on meanwhile.
    if (MessageBoxes::show(MessageBoxes::Kind::Confirmation, question) != MessageBoxes::Answer::Yes || m_closing) {
        m_session->declineWrite(bank);
        return;
    }
    m_writingBank = bank;
    clearCounters();
    showNotice({});
    showWriteStep(bank, loader::WriteStep::Sending);
    m_session->writeErased(bank, image());
}

void MainWindow::showWriteOutcome(const loader::OutcomeAccount& account)
{
    // The status panel and the bank's label first: the box is modal, and the
    // window behind it already tells how the write ended.
    showBankContent(account);
    showEnding(account);
    // The counter says the line the ending names: the write may have sent
    // further than the board is known to hold.
    if (account.ending != loader::Ending::NotStarted)
        m_controls.recordValue->setText(QString::number(account.lineReached));
    // The box's own words first, then the account's: why, what the bank
    // holds, what to do.
    const QString details = EndingWords::statusText(account);
    switch (account.ending) {
    case loader::Ending::Done:
        MessageBoxes::show(MessageBoxes::Kind::Information, QStringLiteral("TRANSFERÊNCIA CONCLUIDA "), details);
        break;
    case loader::Ending::NotStarted:
        MessageBoxes::show(MessageBoxes::Kind::Error, QStringLiteral("Erro na inicialização da atualização."), details);
        break;
    case loader::Ending::Incomplete:
    case loader::Ending::LinkFailed:
    // The technician's own stop (the window closing shows no box at all).
    case loader::Ending::Cancelled:
        MessageBoxes::show(MessageBoxes::Kind::Error, QStringLiteral("TRANSFERÊNCIA INCOMPLETA "), details);
        break;
    case loader::Ending::NoReply:
    case loader::Ending::OldLoader: break;
    }
}

// The account's sentence in the status panel, in place of the step that
// ended ("Apagando M1", "Gravando M1"). An erase or a write keeps what came
// to be shown during it (the device that went away) and has the sentence
// beside it; a probe's sentence stands alone.
void MainWindow::showEnding(const loader::OutcomeAccount& account)
{
    m_lastAccount = account;
    const QString words = EndingWords::statusText(account);
    if (words.isEmpty())
        return;
    showNotice(words);
    if (account.operation == loader::Operation::Probe) {
        showStatus(words, StatusLife::Passing);
        return;
    }
    // In place of a step the ending lasts as the step would have: closing
    // the link afterwards does not take it away.
    const QString shown = statusPanel(0)->text();
    if (m_stepShown)
        showStatus(words, StatusLife::Lasting);
    else if (shown == NeutralStatus)
        showStatus(words, StatusLife::Passing);
    else
        showStatus(shown + QStringLiteral(" — ") + words, m_passingStatus ? StatusLife::Passing : StatusLife::Lasting);
}

void MainWindow::showNotice(const QString& text)
{
    m_controls.endingNotice->setText(text);
}

// A new link may lead to another board: nothing the last one showed holds
// until the new one is probed.
void MainWindow::forgetBoard()
{
    const MainWindowControls& c = m_controls;
    for (QLabel* label : {c.bank1VersionLabel, c.bank2VersionLabel})
        label->setText(QStringLiteral("Firmware"));
    clearCounters();
    showNotice({});
}

void MainWindow::clearCounters()
{
    const MainWindowControls& c = m_controls;
    for (QLabel* counter : {c.recordValue, c.attemptsValue, c.errorsValue})
        counter->setText(QStringLiteral("0"));
    c.progressGauge->setProgress(0);
}

// Once the board has confirmed an erase, or a write has ended, the bank's
// label says what the bank holds instead of the version it held before.
void MainWindow::showBankContent(const loader::OutcomeAccount& account)
{
    if (!account.bank)
        return;
    if (const std::optional<QString> text = EndingWords::bankLabelText(account.bankContent)) {
        QLabel* label = *account.bank == loader::Bank::M1 ? m_controls.bank1VersionLabel : m_controls.bank2VersionLabel;
        label->setText(*text);
    }
}
