#include "sim/bank.h"

namespace sim {

void Bank::Erase()
{
    ++Erases;
    RecordsTaken = BadRecords = BurstsAcked = BurstsAskedAgain = 0;
    EofReceived = false;
    Lines.clear();
    LineSends.clear();
    Open = true;
    Segment.reset();
    LastBlock = -1;
    LastBurstPosition = 0;
    LastWasAddress = false;
    Current.reset();
}

Verdict Bank::Take(const IntelRecord& record, bool refuse)
{
    if (!Open)
        return Verdict::None;
    ++RecordsTaken;
    const bool good = record.ChecksumOk();
    switch (record.Type()) {
    case rtExtendedLinearAddress:
        return TakeAddress(record, good);
    case rtData:
        return TakeData(record, good, refuse);
    case rtEndOfFile:
        return TakeEndOfFile(record, good);
    default:
        ++BadRecords;
        return Verdict::None;
    }
}

void Bank::TakeBroken()
{
    if (!Open)
        return;
    ++RecordsTaken;
    ++BadRecords;
    if (Current)
        Current->Good = false;
}

Verdict Bank::TakeAddress(const IntelRecord& record, bool good)
{
    // A burst left unfinished is abandoned: its records were never acknowledged.
    Current.reset();
    good = good && record.ByteCount() == 2;
    std::size_t position = Lines.size();
    if (good) {
        const int upper = record.UpperAddress();
        if (LastWasAddress && Segment == upper)
            position = Lines.size() - 1;  // the same record again: its reply was lost
        else if (Segment && upper <= *Segment)
            good = false;                 // segments only go up
    }
    CountSend(position);
    if (!good) {
        ++BadRecords;
        return Verdict::AskAgain;
    }
    Commit(position, {record.HexLine()});
    Segment = record.UpperAddress();
    LastBlock = -1;
    LastWasAddress = true;
    return Verdict::Ack;
}

Verdict Bank::TakeData(const IntelRecord& record, bool good, bool refuse)
{
    good = good && record.ByteCount() == BurstLength;
    const int block = record.Address() >> 8;
    const int low = record.Address() & 0xFF;
    const bool aligned = (low & 0x0F) == 0;
    const std::size_t slot = std::size_t(low >> 4);
    const bool closes = low == 0xF0;

    if (aligned && slot == 0) {
        // A burst begins: the next block of the segment, or the last one again
        // (its reply was lost, so the sender repeats it).
        Burst burst;
        burst.Block = block;
        burst.Position = Lines.size();
        if (Segment && !LastWasAddress && block == LastBlock) {
            burst.Position = LastBurstPosition;  // replaces the copy taken
        } else if (!Segment || block <= LastBlock) {
            burst.OutOfOrder = true;  // every record of it is refused
        }
        Current = burst;
    } else if (!Current || !aligned || block != Current->Block || slot != Current->Lines.size()) {
        // Not the record the burst needs next.
        good = false;
        if (!Current) {
            ++BadRecords;
            if (!closes)
                return Verdict::None;
            ++BurstsAskedAgain;
            return Verdict::AskAgain;
        }
    }

    if (!good || Current->OutOfOrder) {
        ++BadRecords;
        Current->Good = false;
    }
    // A record counts for the line its address names, or else for the place it came in.
    const bool inBlock = aligned && block == Current->Block;
    CountSend(Current->Position + (inBlock ? slot : Current->Lines.size()));
    Current->Lines.push_back(record.HexLine());
    if (!closes)
        return Verdict::None;

    const Burst burst = std::move(*Current);
    Current.reset();
    if (!burst.Good || burst.Lines.size() != BurstLength || refuse) {
        ++BurstsAskedAgain;
        return Verdict::AskAgain;
    }
    Commit(burst.Position, burst.Lines);
    LastBlock = burst.Block;
    LastBurstPosition = burst.Position;
    LastWasAddress = false;
    ++BurstsAcked;
    return Verdict::Ack;
}

Verdict Bank::TakeEndOfFile(const IntelRecord& record, bool good)
{
    Current.reset();
    good = good && record.ByteCount() == 0;
    CountSend(Lines.size());
    if (!good) {
        ++BadRecords;
        return Verdict::None;
    }
    Commit(Lines.size(), {record.HexLine()});
    EofReceived = true;
    Open = false;  // the image is complete
    return Verdict::None;
}

void Bank::CountSend(std::size_t position)
{
    if (LineSends.size() <= position)
        LineSends.resize(position + 1, 0);
    ++LineSends[position];
}

void Bank::Commit(std::size_t position, const std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (position + i < Lines.size())
            Lines[position + i] = lines[i];
        else
            Lines.push_back(lines[i]);
    }
}

} // namespace sim
