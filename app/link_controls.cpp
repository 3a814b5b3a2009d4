// The two link groups: opening and closing the serial port, connecting and
// disconnecting the network, and the window's state that follows the links.
#include "app/zuzivadov24_I7.h"

#include "app/look.h"
#include "app/message_boxes.h"

namespace {
const QColor Amber = look::AmberAccent();
const QColor Black(0, 0, 0);
// The board listens on this port; its factory-default address is shown at start.
constexpr int BoardTcpPort = 1771;
const char* const BoardDefaultAddress = "192.168.1.200";
} // namespace

void TForm1::BitBtn1Click()
{
    if (ComPort1->isOpen()) {
        ComPort1->close();
        return;
    }
    const std::string name = ComboBox1->currentText().toStdString();
    ComPort1->setPortName(name.empty() ? std::string("COM1") : name);
    ComPort1->open();
    ComPort1->setDtr(true);
    ComPort1->setRts(false);
}

void TForm1::BitBtn2Click()
{
    if (ClientSocket1->Active()) {
        ClientSocket1->Deactivate();
        return;
    }
    ClientSocket1->SetAddress(ComboBox2->currentText().toStdString());
    ClientSocket1->Activate();
    BitBtn2->setEnabled(false);
    StatusPanel(0)->setText(QStringLiteral("Conectando em ") + QString::fromStdString(ClientSocket1->Address()));
}

void TForm1::ComPort1AfterOpen(QObject* /*Sender*/)
{
    Shape1->setBrushColor(Amber);
    BitBtn1->setText(QStringLiteral("Fechar serial"));
    BitBtn2->setEnabled(false);
    Button2->setEnabled(true);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

void TForm1::ComPort1AfterClose(QObject* /*Sender*/)
{
    Shape1->setBrushColor(Black);
    BitBtn1->setText(QStringLiteral("Abrir serial"));
    BitBtn2->setEnabled(true);
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

void TForm1::ClientSocket1Connect(QObject* /*Sender*/, TCustomWinSocket* /*Socket*/)
{
    BitBtn1->setEnabled(false);
    Shape2->setBrushColor(Amber);
    BitBtn2->setText(QStringLiteral("Desconectar ethernet"));
    BitBtn2->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

void TForm1::ClientSocket1Disconnect(QObject* /*Sender*/, TCustomWinSocket* /*Socket*/)
{
    BitBtn1->setEnabled(true);
    Shape2->setBrushColor(Black);
    BitBtn2->setText(QStringLiteral("Conectar ethernet"));
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

// Socket errors are not shown as boxes. A connection attempt that failed
// (refused, unreachable, timed out) gives the operator the connect button back
// and says so in the status bar instead of leaving the window "connecting".
void TForm1::ClientSocket1Error(QObject* /*Sender*/, TCustomWinSocket* /*Socket*/, TErrorEvent ErrorEvent, int& ErrorCode)
{
    ErrorCode = 0;
    if (ErrorEvent == eeConnect && !ClientSocket1->Active()) {
        Shape2->setBrushColor(Black);
        BitBtn2->setText(QStringLiteral("Conectar ethernet"));
        BitBtn2->setEnabled(true);
        StatusPanel(0)->setText(QStringLiteral("Falha ao conectar em ") + QString::fromStdString(ClientSocket1->Address()));
    }
}

// Closing the window closes whatever link is open; a transfer in progress ends
// without further questions.
void TForm1::FormClose(TCloseAction& Action)
{
    Closing = true;
    if (ComPort1->isOpen() || ClientSocket1->Active()) {
        ComPort1->close();
        ClientSocket1->Deactivate();
        Action = caFree;
    }
}

// The links as the window is created with them: the serial port at 9600 baud,
// 8 data bits, no parity, one stop bit, no handshake, DTR on and RTS off; the
// network link to the board's factory-default address, port 1771.
void TForm1::CreateLinkComponents()
{
    ComPort1 = new SerialPort(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ComPort1->setPortName("COM1");
    ComPort1->setBaudRate(BaudRate::Baud9600);
    ComPort1->setDataBits(DataBits::Eight);
    ComPort1->setStopBits(StopBits::One);
    ComPort1->parity().setBits(Parity::None);
    ComPort1->flowControl().setOutCtsFlow(false);
    ComPort1->flowControl().setOutDsrFlow(false);
    ComPort1->flowControl().setDtrControl(DtrControl::Enable);
    ComPort1->flowControl().setRtsControl(RtsControl::Disable);
    ComPort1->flowControl().setXonXoffOut(false);
    ComPort1->flowControl().setXonXoffIn(false);
    ComPort1->setTriggersOnRxChar(true);

    ClientSocket1 = new TClientSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    ClientSocket1->SetClientType(ctNonBlocking);
    ClientSocket1->SetPort(BoardTcpPort);
    ClientSocket1->SetAddress(BoardDefaultAddress);
}

void TForm1::DestroyLinkComponents()
{
    ComPort1->onAfterOpen = nullptr;
    ComPort1->onAfterClose = nullptr;
    ComPort1->onRxChar = nullptr;
    ClientSocket1->OnConnect = nullptr;
    ClientSocket1->OnDisconnect = nullptr;
    ClientSocket1->OnError = nullptr;
    delete ComPort1;
    ComPort1 = nullptr;
    delete ClientSocket1;
    ClientSocket1 = nullptr;
}

// Buttons enter through the error box's guard. The link components' events
// are not guarded here: an error they raise reaches the component, which ends
// what it was doing and reports it through the application's error box.
void TForm1::ConnectHandlers()
{
    const auto guard = [this](void (TForm1::*handler)()) {
        return [this, handler] { MessageBoxes::Guarded([&] { (this->*handler)(); }); };
    };
    connect(BitBtn1, &QPushButton::clicked, this, guard(&TForm1::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, guard(&TForm1::BitBtn2Click));
    connect(Button2, &QPushButton::clicked, this, guard(&TForm1::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guard(&TForm1::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guard(&TForm1::Button4Click));

    ComPort1->onAfterOpen = [this](QObject* sender) { ComPort1AfterOpen(sender); };
    ComPort1->onAfterClose = [this](QObject* sender) { ComPort1AfterClose(sender); };
    ComPort1->onRxChar = [this](QObject* sender, int count) { ComPort1RxChar(sender, count); };
    ClientSocket1->OnConnect = [this](QObject* sender, TCustomWinSocket* socket) { ClientSocket1Connect(sender, socket); };
    ClientSocket1->OnDisconnect = [this](QObject* sender, TCustomWinSocket* socket) {
        ClientSocket1Disconnect(sender, socket);
    };
    ClientSocket1->OnError = [this](QObject* sender, TCustomWinSocket* socket, TErrorEvent event, int& code) {
        ClientSocket1Error(sender, socket, event, code);
    };
}
