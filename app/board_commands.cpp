// The board's commands (probe, erase bank 1, erase bank 2) and the handling of
// every reply the board may give.
#include "app/zuzivadov24_I7.h"

#include "app/message_boxes.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <chrono>
#include <thread>

namespace {
// The probe's reply is awaited for one second; an erase reply is awaited for ten seconds.
constexpr int ProbeTimeoutMs = 1000;
constexpr int EraseTimeoutMs = 10000;

// One reply character as the label shows it (replies are bytes, not text).
QString ReplyChar(const std::string& reply, std::size_t index)
{
    // An index past the reply's end gives an empty string, so a four-byte "(%FB" reply shows
    // "Firmware Vr.: ." on both labels. The cast to unsigned char maps bytes above 127 to Latin-1
    // characters instead of negative values.
    return index < reply.size() ? QString(QChar(static_cast<unsigned char>(reply[index]))) : QString();
}

// A duration written as a time of day in the locale's long time format.
QString ElapsedText(qint64 milliseconds)
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t')); // a duration has no time zone
    // The duration is read as a time after midnight, so 83500 ms under a "HH:mm:ss t" format
    // becomes "00:01:23". Durations of a day or more wrap around.
    return QTime(0, 0).addMSecs(milliseconds).toString(format.trimmed());
}
} // namespace

// One command at a time: a second command would interleave its bytes with the
// first one's (a bank write in particular).
bool TForm1::BeginCommand()
{
    // A click that arrives while a command runs is dropped, not queued.
    if (CommandRunning)
        return false;
    CommandRunning = true;
    return true;
}

void TForm1::RunCommand(const std::string& command, int timeoutMs)
{
    // Clears CommandRunning on every way out of RunCommand, including an exception rethrown by
    // Atualiza through ParseDataSerialRx.
    struct EndCommand {
        bool& running;
        ~EndCommand() { running = false; }
    } end{CommandRunning};

    EscreveStSerial(command);
    std::string reply;
    ReadKTR(timeoutMs, reply);
    // An empty reply means the wait ran out, and nothing is parsed.
    if (!reply.empty() && !Closing)
        ParseDataSerialRx(reply);
}

void TForm1::Button2Click()
{
    if (!BeginCommand())
        return;
    AckIndex = 0;
    RunCommand("(%P75)", ProbeTimeoutMs);
}

void TForm1::Button3Click()
{
    if (!BeginCommand())
        return;
    StatusPanel(0)->setText(QStringLiteral("Apagando M1"));
    ErrorCount = 0;
    AckIndex = 0;
    CompletionCount = 0;
    RunCommand("(%F19C)", EraseTimeoutMs);
}

void TForm1::Button4Click()
{
    if (!BeginCommand())
        return;
    StatusPanel(0)->setText(QStringLiteral("Apagando M2"));
    ErrorCount = 0;
    AckIndex = 0;
    CompletionCount = 0;
    RunCommand("(%F29D)", EraseTimeoutMs);
}

void TForm1::ParseDataSerialRx(const std::string& Reply)
{
    // substr on a reply shorter than four bytes gives the whole reply.
    const std::string head = Reply.substr(0, 4);

    if (head == "(%FB") {
        Label9->setText(QStringLiteral("Firmware Vr.: ") + ReplyChar(Reply, 4) + QLatin1Char('.') + ReplyChar(Reply, 5));
        Label12->setText(QStringLiteral("Firmware Vr.: ") + ReplyChar(Reply, 6) + QLatin1Char('.') + ReplyChar(Reply, 7));
        Button3->setEnabled(true);
        Button4->setEnabled(true);
        return;
    }
    if (head == "(%FA" || Reply == "[I]" || Reply == "[J]" || Reply == "[K]" || Reply == "[L]") {
        RxFrame.clear();
        Button4->setEnabled(false);
        MessageBoxes::Show(MessageBoxes::Kind::Plain, QStringLiteral("Monitor Versão Não Válida !!"));
        return;
    }
    if (Reply == "(%E1)" || Reply == "(%E2)") {
        const bool bank1 = Reply == "(%E1)";
        // This blocks the window's thread for half a second before the buttons change and the
        // question appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Button4->setEnabled(!bank1);
        Button3->setEnabled(bank1);
        RxFrame.clear();
        AckIndex = 0;
        const QString question = bank1 ? QStringLiteral("Posição M1 deletada. Gravar nova versão em M1?")
                                       : QStringLiteral("Posição M2 deletada. Gravar nova versão em M2?");
        // The bank write runs inside this handler. RunCommand still holds CommandRunning, so the
        // other buttons stay locked for the whole write.
        if (MessageBoxes::Show(MessageBoxes::Kind::Confirmation, question) == MessageBoxes::Answer::Yes && !Closing)
            Atualiza();
        return;
    }
    if (Reply == "(N)") {
        // With RecordCount 120, acknowledgements step AckIndex from 1 to 119 and send each next
        // record. The acknowledgement that arrives at 119 completes the write. CompletionCount
        // keeps repeated final acknowledgements from showing the message again.
        if (AckIndex == RecordCount - 1) {
            ++CompletionCount;
            Gauge1->setProgress(100);
            if (CompletionCount == 1) {
                const qint64 elapsed = StartTime.msecsTo(QDateTime::currentDateTime());
                MessageBoxes::Show(MessageBoxes::Kind::Plain, QStringLiteral("TRANSMISSÃO CONCLUÍDA!!") + ElapsedText(elapsed));
            }
        } else {
            ++AckIndex;
            std::string ignored;
            Envia(AckIndex, ignored);
        }
        ErrorCount = 0;
        Label7->setText(QString::number(AckIndex));
        // This avoids a division by zero when no image is loaded.
        if (RecordCount != 0)
            Gauge1->setProgress(static_cast<int>(static_cast<long long>(AckIndex) * 100 / RecordCount));
        return;
    }
    // "(R)" only counts an error. Any reply not matched above is ignored.
    if (Reply == "(R)") {
        RxFrame.clear();
        ++ErrorCount;
        Label8->setText(QString::number(ErrorCount));
    }
}
