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
    if (ComPort1->Connected()) {
        ComPort1->ClosePort();
        return;
    }
    const std::string name = ComboBox1->currentText().toStdString();
    ComPort1->SetPort(name.empty() ? std::string("COM1") : name);
    ComPort1->OpenPort();
    ComPort1->SetDtrLine(true);
    ComPort1->SetRtsLine(false);
}

void TForm1::BitBtn2Click()
{
    if (ClientSocket1->isActive()) {
        ClientSocket1->close();
        return;
    }
    ClientSocket1->setAddress(ComboBox2->currentText().toStdString());
    ClientSocket1->open();
    BitBtn2->setEnabled(false);
    StatusPanel(0)->setText(QStringLiteral("Conectando em ") + QString::fromStdString(ClientSocket1->address()));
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

void TForm1::ClientSocket1Connect(QObject* /*Sender*/, TcpConnection* /*Socket*/)
{
    BitBtn1->setEnabled(false);
    Shape2->setBrushColor(Amber);
    BitBtn2->setText(QStringLiteral("Desconectar ethernet"));
    BitBtn2->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
}

void TForm1::ClientSocket1Disconnect(QObject* /*Sender*/, TcpConnection* /*Socket*/)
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
void TForm1::ClientSocket1Error(QObject* /*Sender*/, TcpConnection* /*Socket*/, SocketErrorKind ErrorEvent, int& ErrorCode)
{
    ErrorCode = 0;
    if (ErrorEvent == SocketErrorKind::Connect && !ClientSocket1->isActive()) {
        Shape2->setBrushColor(Black);
        BitBtn2->setText(QStringLiteral("Conectar ethernet"));
        BitBtn2->setEnabled(true);
        StatusPanel(0)->setText(QStringLiteral("Falha ao conectar em ") + QString::fromStdString(ClientSocket1->address()));
    }
}

// Closing the window closes whatever link is open; a transfer in progress ends
// without further questions.
void TForm1::FormClose(TCloseAction& Action)
{
    Closing = true;
    if (ComPort1->Connected() || ClientSocket1->isActive()) {
        ComPort1->ClosePort();
        ClientSocket1->close();
        Action = caFree;
    }
}

// The links as the window is created with them: the serial port at 9600 baud,
// 8 data bits, no parity, one stop bit, no handshake, DTR on and RTS off; the
// network link to the board's factory-default address, port 1771.
void TForm1::CreateLinkComponents()
{
    ComPort1 = new TComPort(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ComPort1->SetPort("COM1");
    ComPort1->SetBaudRate(br9600);
    ComPort1->SetDataBits(dbEight);
    ComPort1->SetStopBits(sbOneStopBit);
    ComPort1->Parity().SetBits(prNone);
    ComPort1->FlowControl().SetOutCTSFlow(false);
    ComPort1->FlowControl().SetOutDSRFlow(false);
    ComPort1->FlowControl().SetControlDTR(dtrEnable);
    ComPort1->FlowControl().SetControlRTS(rtsDisable);
    ComPort1->FlowControl().SetXonXoffOut(false);
    ComPort1->FlowControl().SetXonXoffIn(false);
    ComPort1->SetTriggersOnRxChar(true);

    ClientSocket1 = new TcpClient(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    ClientSocket1->setPort(BoardTcpPort);
    ClientSocket1->setAddress(BoardDefaultAddress);
}

void TForm1::DestroyLinkComponents()
{
    ComPort1->OnAfterOpen = nullptr;
    ComPort1->OnAfterClose = nullptr;
    ComPort1->OnRxChar = nullptr;
    ClientSocket1->onConnect = nullptr;
    ClientSocket1->onDisconnect = nullptr;
    ClientSocket1->onError = nullptr;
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

    ComPort1->OnAfterOpen = [this](QObject* sender) { ComPort1AfterOpen(sender); };
    ComPort1->OnAfterClose = [this](QObject* sender) { ComPort1AfterClose(sender); };
    ComPort1->OnRxChar = [this](QObject* sender, int count) { ComPort1RxChar(sender, count); };
    ClientSocket1->onConnect = [this](QObject* sender, TcpConnection* socket) { ClientSocket1Connect(sender, socket); };
    ClientSocket1->onDisconnect = [this](QObject* sender, TcpConnection* socket) {
        ClientSocket1Disconnect(sender, socket);
    };
    ClientSocket1->onError = [this](QObject* sender, TcpConnection* socket, SocketErrorKind event, int& code) {
        ClientSocket1Error(sender, socket, event, code);
    };
}
