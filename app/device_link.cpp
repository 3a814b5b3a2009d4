// The device link: the one place through which the transfer procedures talk to
// the board, over whichever link the operator has opened.
#include "app/zuzivadov24_I7.h"

#include "app/reply_framing.h"
#include "net/client_socket.h"
#include "serial/serial_port.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace

// Writes go to the serial port when it is open, else to the network link.
int TForm1::EscreveStSerial(const std::string& Text)
{
    if (ComPort1->isOpen())
        return ComPort1->writeText(Text);
    if (ClientSocket1->Active())
        return ClientSocket1->Socket()->SendString(Text);
    return 0;
}

int TForm1::EscreveDtSerial(unsigned char Byte)
{
    if (ComPort1->isOpen())
        return ComPort1->writeBytes(&Byte, 1);
    if (ClientSocket1->Active())
        return ClientSocket1->Socket()->SendBytes(&Byte, 1);
    return 0;
}

// Waits up to TimeoutMs for one reply. Over the network the reply is whatever
// text is pending when it arrives; on the serial port it is the next complete
// frame. Reply is written only when a reply comes.
void TForm1::ReadKTR(int TimeoutMs, std::string& Reply)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);

    if (ClientSocket1->Active()) {
        // Sleeps on the socket itself and handles no window events meanwhile.
        TCustomWinSocket* socket = ClientSocket1->Socket();
        for (;;) {
            if (socket->PendingBytes() > 0) {
                Reply = socket->ReceiveString();
                return;
            }
            const int left = MillisecondsUntil(deadline);
            // No data by the deadline, or the board closed or reset the
            // connection: no reply can come.
            if (left == 0 || !socket->WaitForData(left))
                return;
        }
    }

    if (ComPort1->isOpen()) {
        // A frame completed before this wait began is not the reply to the new command.
        RxReply.clear();
        // Sleeps until the next window event (received characters arrive as one)
        // or the deadline, whichever comes first.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        while (!Closing) {
            const int left = MillisecondsUntil(deadline);
            if (left == 0)
                return;
            wake.start(left);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (!RxReply.empty()) {
                Reply = RxReply;
                return;
            }
            if (!ComPort1->isOpen())
                return; // the operator closed the port: no reply can come
        }
    }
}

// Received characters: assemble them into framed replies.
void TForm1::ComPort1RxChar(QObject* /*Sender*/, int Count)
{
    for (int i = 0; i < Count; ++i) {
        char byte = 0;
        if (ComPort1->readBytes(&byte, 1) != 1)
            break; // nothing more is waiting
        FrameReplyByte(RxFrame, RxReply, byte);
    }
}
