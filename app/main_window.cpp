#include "app/main_window.h"

#include "app/banner.h"
#include "app/button_keys.h"
#include "app/core_hosting.h"
#include "app/message_boxes.h"
#include "app/startup_preparation.h"
#include "app/window_placement.h"
#include "core/exception.h"
#include "data/application_icon.h"
#include "data/project_version.h"
#include "data/embedded.h"
#include "net/tcp_client.h"
#include "translations/language.h"
#include "net/tcp_connection.h"
#include "serial/serial_port.h"
#include "ui/gauge.h"
#include "ui/look.h"
#include "ui/shape.h"
#include "ui/status_bar.h"
#include "loader/outcome.h"

#include <QCloseEvent>
#include <QGuiApplication>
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

MainWindow::MainWindow(const loader::SessionTimings& timings, QWidget* parent) : MainWindow(timings, nullptr, parent) {}

MainWindow::MainWindow(const loader::SessionTimings& timings, StartupPreparation& prepared, QWidget* parent)
    : MainWindow(timings, &prepared, parent)
{
}

MainWindow::MainWindow(const loader::SessionTimings& timings, StartupPreparation* prepared, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_timings(timings)
{
    // The loader and the links wait on Qt's event loop and speak through Qt's translator.
    CoreHosting::hostOnQt();
    // A Portuguese program: the texts the project adds are shown in Portuguese
    // whatever the user's locale (the window's own texts are Portuguese already).
    translations::install(QStringLiteral("pt_BR"));
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Atualizador KTR06 Software v" KTR_VERSION_MAJOR_MINOR " - Monitor 7.0"));
    setFixedSize(831, 633);
    // The application's icon when it has one (one decoded copy for every
    // window); started with the start-up thread, the application gets it
    // before the window is shown.
    if (!prepared && QGuiApplication::windowIcon().isNull())
        setWindowIcon(embedded::applicationIcon());
    setFont(look::font(look::sansFamily, 12));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    // Errors raised while a link component handles its notifications land here.
    setUnhandledErrorHandler([](const std::exception& error) { MessageBoxes::showErrorBox(error); });

    createLinks();
    buildMainWindowLayout(this, m_controls, [prepared] {
        return prepared ? prepared->banner() : decodeJpeg(embedded::bannerJpeg());
    });
    // The port and the address used last are offered first.
    SerialPortBox* portBox = m_controls.serialPortBox;
    portBox->offerRemembered(m_remembered.lastPort(), QStringLiteral("COM1"),
                             prepared ? prepared->serialPorts() : availableSerialPorts(portBox->stableNameDirectory()));
    const QStringList addresses = m_remembered.addresses();
    fillAddressBox(addresses.isEmpty() ? QString::fromLatin1(BoardDefaultAddress) : addresses.front());
    ButtonKeys::install(this);
    connectHandlers();
    m_controls.recordCountValue->setText(QString::number(carriedRecordCount()));
    // Boxes from now on are this window's modal children, centred over it.
    MessageBoxes::setOwnerWindow(this);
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
    m_serialPort->onAfterOpen = nullptr;
    m_serialPort->onAfterClose = nullptr;
    m_serialPort->onDeviceLost = nullptr;
    m_tcpClient->onConnect = nullptr;
    m_tcpClient->onDisconnect = nullptr;
    m_tcpClient->onError = nullptr;
    m_serialLink.reset();
    m_tcpLink.reset();
    m_serialPort.reset();
    m_tcpClient.reset();
    setUnhandledErrorHandler(nullptr);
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
        m_afterFirstPaint = std::move(action);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // Queued: it runs once this paint has reached the screen.
        if (m_afterFirstPaint)
            QTimer::singleShot(0, this, std::exchange(m_afterFirstPaint, nullptr));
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
// screen's free area allows, and resizable up to the whole layout. Every
// control keeps its size, place and the sharpness of the scale the technician
// chose, and is reached by scrolling (the keyboard's focus scrolls it into
// view too). Drawing the layout at a smaller scale instead would mean
// scaling finished pixels, blurring every text. At 1 nothing changes.
void MainWindow::fitToScreen()
{
    const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                       : QGuiApplication::primaryScreen();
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
    canvas->setFixedSize(layoutSize);
    canvas->setPalette(palette());
    canvas->setFont(font());
    canvas->setAutoFillBackground(true);
    const QObjectList ownChildren = children();  // a copy: moving a child changes the list
    for (QObject* child : ownChildren) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            widget->setParent(canvas);
    }
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("layoutScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scrollArea->setWidget(canvas);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_scrollArea);

    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    const QSize whole = layoutSize + QSize(bar, bar);
    setMinimumSize(QSize(std::min(whole.width(), 320), std::min(whole.height(), 240)));
    setMaximumSize(whole);
    resize(whole.boundedTo(room));
}

// The largest window whose frame fits the screen's free area.
QSize MainWindow::roomOnScreen() const
{
    const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                       : QGuiApplication::primaryScreen();
    const QMargins frame = frameMarginsNow();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    return {available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom()};
}

// Moving a window places its frame.
void MainWindow::placeOnScreen()
{
    const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                       : QGuiApplication::primaryScreen();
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
    // Whatever link is open is closed; a transfer in progress ends without
    // further questions.
    m_closing = true;
    m_serialLink->cancel();
    m_tcpLink->cancel();
    MessageBoxes::guarded([&] {
        m_serialPort->close();
        m_tcpLink->close();
    });
    event->accept();
}

// The links as the window is created with them: the serial port closed, the
// network link aimed at the board's factory-default address.
void MainWindow::createLinks()
{
    m_serialPort = std::make_unique<SerialPort>();
    m_serialLink = std::make_unique<loader::SerialLink>(*m_serialPort);

    m_tcpClient = std::make_unique<TcpClient>();
    m_tcpClient->setPort(loader::TcpLink::BoardPort);
    m_tcpClient->setAddress(BoardDefaultAddress);
    // The link gives the client the timings' connect deadline.
    m_tcpLink = std::make_unique<loader::TcpLink>(*m_tcpClient, m_timings);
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

    m_serialPort->onAfterOpen = [this](SerialPort*) { serialPortOpened(); };
    m_serialPort->onAfterClose = [this](SerialPort*) { serialPortClosed(); };
    m_serialPort->onDeviceLost = [this](SerialPort*) { serialDeviceLost(); };
    m_tcpClient->onConnect = [this](TcpClient*, TcpConnection*) { networkConnected(); };
    m_tcpClient->onDisconnect = [this](TcpClient*, TcpConnection*) { networkDisconnected(); };
    m_tcpClient->onError = [this](TcpClient*, TcpConnection*, SocketErrorKind kind, int& code) {
        // Socket errors are not shown as boxes; a failed connection attempt is
        // told in the status bar.
        const int failure = code;
        code = 0;
        networkFailed(kind, failure);
    };
}

void MainWindow::toggleSerialPort()
{
    if (m_serialPort->isOpen()) {
        m_serialLink->close();
        return;
    }
    if (m_tcpLink->isOpen())
        return;
    // The technician chose the serial line: a network attempt still under way
    // is given up, or both links could end up open.
    if (m_tcpLink->isConnecting()) {
        m_tcpLink->close();
        showStatus(NeutralStatus, StatusLife::Lasting);
        // Should the port not open, the network is the technician's again.
        m_controls.connectButton->setEnabled(true);
    }
    const ChosenSerialPort port = m_controls.serialPortBox->chosenPort();
    if (port.path.isEmpty()) {
        // Nothing is opened, as for an empty address; the button stays the technician's.
        showStatus(tr("No serial port given: type or pick one"), StatusLife::Passing);
        return;
    }
    m_serialLink->open(port.path.toStdString());
    if (m_serialPort->isOpen())
        m_remembered.rememberPort(port.remembered);
}

void MainWindow::toggleNetwork()
{
    if (m_tcpLink->isOpen()) {
        m_tcpLink->close();
        return;
    }
    if (m_serialPort->isOpen() || m_tcpLink->isConnecting())
        return;
    std::string whyNot;
    const std::optional<BoardAddress> address =
        parseBoardAddress(m_controls.addressBox->currentText().toStdString(), loader::TcpLink::BoardPort, &whyNot);
    if (!address) {
        // Nothing is attempted; the connect button stays the technician's.
        showStatus(QString::fromUtf8("Endereço inválido: ") + QString::fromStdString(whyNot), StatusLife::Passing);
        return;
    }
    m_networkAddress = *address;
    m_controls.connectButton->setEnabled(false);
    showStatus(QStringLiteral("Conectando em ") + addressText(*address, false), StatusLife::Passing);
    try {
        m_tcpLink->connectTo(address->host, address->port);
    } catch (...) {
        // Not started at all: the button goes back, the error box says why.
        m_controls.connectButton->setEnabled(!m_serialPort->isOpen());
        showStatus(NeutralStatus, StatusLife::Lasting);
        throw;
    }
}

void MainWindow::serialPortOpened()
{
    const MainWindowControls& c = m_controls;
    c.serialIndicator->setBrushColor(look::amberAccent());
    c.openSerialButton->setText(QStringLiteral("Fechar serial"));
    c.connectButton->setEnabled(false);
    c.probeButton->setEnabled(true);
    c.bank1UpdateButton->setEnabled(false);
    c.bank2UpdateButton->setEnabled(false);
    // Replaces what an earlier port or attempt left (a device gone, a failed connection).
    showStatus(tr("Serial port %1 open").arg(QString::fromStdString(m_serialPort->portName())), StatusLife::Passing);
}

void MainWindow::serialPortClosed()
{
    const MainWindowControls& c = m_controls;
    c.serialIndicator->setBrushColor(Qt::black);
    c.openSerialButton->setText(QStringLiteral("Abrir serial"));
    c.connectButton->setEnabled(true);
    c.probeButton->setEnabled(false);
    c.bank1UpdateButton->setEnabled(false);
    c.bank2UpdateButton->setEnabled(false);
    clearPassingStatus();
}

void MainWindow::serialDeviceLost()
{
    // The port has closed itself and the closed row is shown already.
    showStatus(QStringLiteral("Dispositivo serial desconectado: ") + QString::fromStdString(m_serialPort->portName()),
               StatusLife::Passing);
}

void MainWindow::networkConnected()
{
    if (m_serialPort->isOpen()) {
        // Only one link at a time; the serial line was chosen first.
        m_tcpLink->close();
        return;
    }
    const MainWindowControls& c = m_controls;
    c.openSerialButton->setEnabled(false);
    c.networkIndicator->setBrushColor(look::amberAccent());
    c.connectButton->setText(QStringLiteral("Desconectar ethernet"));
    c.connectButton->setEnabled(true);
    c.probeButton->setEnabled(true);
    c.bank1UpdateButton->setEnabled(false);
    c.bank2UpdateButton->setEnabled(false);
    showStatus(QStringLiteral("Conectado a ") + addressText(m_networkAddress, true), StatusLife::Passing);
    m_remembered.rememberAddress(addressText(m_networkAddress, false));
    fillAddressBox(c.addressBox->currentText());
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
    const MainWindowControls& c = m_controls;
    c.openSerialButton->setEnabled(true);
    c.networkIndicator->setBrushColor(Qt::black);
    c.connectButton->setText(QStringLiteral("Conectar ethernet"));
    c.probeButton->setEnabled(false);
    c.bank1UpdateButton->setEnabled(false);
    c.bank2UpdateButton->setEnabled(false);
    // The status no longer says "connected" (nor "connecting", for an attempt given up).
    showStatus(NeutralStatus, StatusLife::Lasting);
}

// A connection attempt that failed (refused, unreachable, no answer by the
// deadline, a name that does not resolve) gives the technician the connect
// button back instead of leaving the window "connecting", and says why.
void MainWindow::networkFailed(SocketErrorKind kind, int code)
{
    if ((kind != SocketErrorKind::Connect && kind != SocketErrorKind::Lookup) || m_tcpClient->isActive())
        return;
    const MainWindowControls& c = m_controls;
    c.networkIndicator->setBrushColor(Qt::black);
    c.connectButton->setText(QStringLiteral("Conectar ethernet"));
    // Only one link at a time: the serial port may have been opened meanwhile.
    c.connectButton->setEnabled(!m_serialPort->isOpen());
    const ConnectFailure failure = describeConnectFailure(code);
    const QString reason = failure.noAnswer ? QStringLiteral("sem resposta") : QString::fromStdString(failure.reason);
    showStatus(QStringLiteral("Falha ao conectar em ") + addressText(m_networkAddress, false) + QStringLiteral(": ") +
                   reason,
               StatusLife::Passing);
}

loader::BoardLink* MainWindow::openLink()
{
    if (m_serialLink->isOpen())
        return m_serialLink.get();
    if (m_tcpLink->isOpen())
        return m_tcpLink.get();
    return nullptr;
}

void MainWindow::runCommand(const std::function<void(loader::BoardLink&)>& command)
{
    if (m_commandRunning || m_closing)
        return;
    loader::BoardLink* link = openLink();
    if (!link)
        return;
    m_commandRunning = true;
    struct EndCommand {
        bool& running;
        ~EndCommand() { running = false; }
    } end {m_commandRunning};
    command(*link);
}

void MainWindow::showLinkError(const std::string& message)
{
    if (!message.empty() && !m_closing)
        MessageBoxes::showErrorBox(Exception(message));
}

void MainWindow::probeBoard()
{
    runCommand([this](loader::BoardLink& link) { showProbeResult(loader::BoardSession(link, image(), this, m_timings).probe()); });
}

void MainWindow::showProbeResult(const loader::ProbeResult& result)
{
    const MainWindowControls& c = m_controls;
    switch (result.outcome) {
    case loader::ProbeOutcome::Versions:
        // The board answers now: an earlier "no answer" no longer holds.
        clearPassingStatus();
        c.bank1VersionLabel->setText(versionText(result.bank1Version));
        c.bank2VersionLabel->setText(versionText(result.bank2Version));
        c.bank1UpdateButton->setEnabled(true);
        c.bank2UpdateButton->setEnabled(true);
        break;
    case loader::ProbeOutcome::OldLoader:
        c.bank2UpdateButton->setEnabled(false);
        MessageBoxes::show(MessageBoxes::Kind::Plain, QStringLiteral("Monitor Versão Não Válida !!"));
        break;
    case loader::ProbeOutcome::NoReply:
        showStatus(QStringLiteral("Sem resposta da KTR06"), StatusLife::Passing);
        break;
    case loader::ProbeOutcome::LinkFailed:
        showLinkError(result.error);
        break;
    case loader::ProbeOutcome::Cancelled:
        break;
    }
}

void MainWindow::updateBank(loader::Bank bank)
{
    runCommand([this, bank](loader::BoardLink& link) { eraseAndWrite(link, bank); });
}

void MainWindow::eraseAndWrite(loader::BoardLink& link, loader::Bank bank)
{
    const QString name = bankName(bank);
    showStatus(QStringLiteral("Apagando ") + name, StatusLife::Lasting);
    const loader::EraseResult erased = loader::BoardSession(link, image(), this, m_timings).erase(bank);
    if (erased.outcome == loader::EraseOutcome::Cancelled)
        return;
    if (erased.outcome != loader::EraseOutcome::Erased) {
        showStatus(NeutralStatus, StatusLife::Lasting);
        if (erased.outcome == loader::EraseOutcome::NoReply)
            MessageBoxes::show(MessageBoxes::Kind::Error, QStringLiteral("Sem resposta ao apagar ") + name +
                                                              QStringLiteral(". O banco pode estar apagado: repita a atualização."));
        else
            showLinkError(erased.error);
        return;
    }

    // Only the erased bank can be written now.
    m_controls.bank1UpdateButton->setEnabled(bank == loader::Bank::M1);
    m_controls.bank2UpdateButton->setEnabled(bank == loader::Bank::M2);
    const QString question = QStringLiteral("Posição ") + name + QStringLiteral(" deletada. Gravar nova versão em ") +
                             name + QStringLiteral("?");
    if (MessageBoxes::show(MessageBoxes::Kind::Confirmation, question) == MessageBoxes::Answer::Yes && !m_closing)
        writeBank(bank);
}

// The bank write, with its verdict once it has ended.
void MainWindow::writeBank(loader::Bank bank)
{
    // The technician may have closed the link, or the board gone away, while
    // the question was open: the write did not start, and says so.
    loader::BoardLink* link = openLink();
    if (!link) {
        showWriteOutcome(loader::writeWithoutLink(bank));
        return;
    }
    const loader::WriteResult result = loader::BoardSession(*link, image(), this, m_timings).writeBank();
    if (m_closing)
        return;
    showWriteOutcome(loader::accountOf(bank, result, image()));
}

void MainWindow::showWriteOutcome(const loader::OutcomeAccount& account)
{
    switch (account.ending) {
    case loader::Ending::Done:
        MessageBoxes::show(MessageBoxes::Kind::Information, QStringLiteral("TRANSFERÊNCIA CONCLUIDA "));
        break;
    case loader::Ending::NotStarted:
        MessageBoxes::show(MessageBoxes::Kind::Error, QStringLiteral("Erro na inicialização da atualização."));
        break;
    case loader::Ending::Incomplete:
        MessageBoxes::show(MessageBoxes::Kind::Error, QStringLiteral("TRANSFERÊNCIA INCOMPLETA "));
        // Why, and what to do, in the core's words (the window speaks Portuguese).
        if (account.reason != loader::IncompleteReason::None) {
            QString why = QString::fromStdString(loader::reasonText(account.reason) + ": " +
                                                 loader::nextStepText(account.next));
            why[0] = why[0].toUpper();
            showStatus(why, StatusLife::Passing);
        }
        break;
    case loader::Ending::LinkFailed:
        // The bank is only partly written: the technician is told so before
        // the link's own words.
        MessageBoxes::show(MessageBoxes::Kind::Error, QStringLiteral("TRANSFERÊNCIA INCOMPLETA "));
        showLinkError(account.linkError);
        break;
    case loader::Ending::NoReply:
    case loader::Ending::OldLoader:
    case loader::Ending::Cancelled:
        break;
    }
}

void MainWindow::recordSent(int index)
{
    m_controls.recordValue->setText(QString::number(index));
}

void MainWindow::progressChanged(int percent)
{
    m_controls.progressGauge->setProgress(percent);
}

void MainWindow::attemptsChanged(int attempts)
{
    m_controls.attemptsValue->setText(QString::number(attempts));
}

void MainWindow::errorsChanged(int errors)
{
    m_controls.errorsValue->setText(QString::number(errors));
}
