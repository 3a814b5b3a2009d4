#include "sim/board.h"

#include <algorithm>

namespace sim {

std::string FramedWithSum(const std::string& body)
{
    static const char digits[] = "0123456789ABCDEF";
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    sum &= 0xFF;
    return "(" + body + digits[sum >> 4] + digits[sum & 0x0F] + ")";
}

void Board::Receive(int session, const Frame& frame, TimePoint at)
{
    switch (frame.Kind) {
    case Frame::fkCommand:
        Command(session, frame.Command, at);
        return;
    case Frame::fkRecord:
        Record(session, frame.Record, at);
        return;
    case Frame::fkBrokenRecord:
        if (OpenBank)
            Banks[std::size_t(*OpenBank)].TakeBroken();
        else
            ++RecordsWithoutBank;
        return;
    case Frame::fkNoise:
        NoiseBytes += static_cast<long long>(frame.NoiseBytes);
        return;
    }
}

void Board::Advance(TimePoint now)
{
    // Erases finish in the order they were asked for.
    while (!PendingErases.empty() && PendingErases.front().Due <= now) {
        const PendingErase erase = PendingErases.front();
        PendingErases.erase(PendingErases.begin());
        Banks[std::size_t(erase.BankIndex)].Erase();
        OpenBank = erase.BankIndex;
        const std::string reply = erase.BankIndex == 0 ? "(%E1)" : "(%E2)";
        Answer(erase.Session, Opt.ReplyToCommands.value_or(reply), CommandReplyTime(erase.Due), false);
    }
}

std::optional<TimePoint> Board::NextDue() const
{
    if (PendingErases.empty())
        return std::nullopt;
    return PendingErases.front().Due;
}

void Board::Command(int session, const std::string& text, TimePoint at)
{
    if (text == FramedWithSum("%P")) {
        ++Probes;
        Answer(session, Opt.ReplyToCommands.value_or(ProbeReply()), CommandReplyTime(at), false);
    } else if (text == FramedWithSum("%F1") || text == FramedWithSum("%F2")) {
        ++Erases;
        // The bank being written stops taking records while the loader erases.
        OpenBank.reset();
        const int bank = text == FramedWithSum("%F1") ? 0 : 1;
        PendingErases.push_back({bank, session, at + milliseconds(Opt.EraseMs)});
    } else {
        ++UnknownCommands;
    }
}

void Board::Record(int session, const IntelRecord& record, TimePoint at)
{
    if (!OpenBank) {
        ++RecordsWithoutBank;
        return;
    }
    Bank& bank = Banks[std::size_t(*OpenBank)];
    const bool closesBurst = record.Type() == rtData && (record.Address() & 0xFF) == 0xF0;
    int burst = 0;
    if (closesBurst)
        burst = ++BurstsClosed;
    const auto every = [burst](int n) { return n > 0 && burst > 0 && burst % n == 0; };

    const Verdict verdict = bank.Take(record, every(Opt.ResendEvery));
    if (verdict == Verdict::None)
        return;
    if (closesBurst && burst == Opt.HangupAfter) {
        ++HangupsRequested;
        ++RepliesWithheld;
        Hangups.push_back(session);
        return;
    }
    if (every(Opt.DropEvery)) {
        ++RepliesWithheld;
        return;
    }
    std::string text = verdict == Verdict::Ack ? "(N)" : "(S)";
    const bool isAck = verdict == Verdict::Ack && !every(Opt.WrongAckEvery);
    if (verdict == Verdict::Ack && !isAck)
        text = Opt.WrongAck;
    const bool late = Opt.LateMs > 0 && (Opt.LateEvery == 0 || every(Opt.LateEvery));
    Answer(session, text, late ? at + milliseconds(Opt.LateMs) : at, isAck);
}

void Board::Answer(int session, std::string text, TimePoint at, bool isAck)
{
    // --silent-for ends the silence after that many replies were withheld.
    const bool silent = Opt.SilentAfter && AcksSent >= *Opt.SilentAfter &&
                        (Opt.SilentFor == 0 || SilencedReplies < Opt.SilentFor);
    if (Opt.Mute || silent) {
        ++RepliesWithheld;
        if (silent)
            ++SilencedReplies;
        return;
    }
    if (isAck)
        ++AcksSent;
    ++RepliesSent;
    Replies.push_back({session, at, std::move(text)});
}

std::string Board::ProbeReply() const
{
    if (!Opt.OldLoader)
        return FramedWithSum("%FB" + Opt.Versions);
    if (*Opt.OldLoader == "FA")
        return FramedWithSum("%FA" + Opt.Versions);
    return "[" + *Opt.OldLoader + "]";
}

TimePoint Board::CommandReplyTime(TimePoint at) const
{
    // --late-every picks bursts; without it every reply is late.
    return Opt.LateEvery == 0 ? at + milliseconds(Opt.LateMs) : at;
}

} // namespace sim
