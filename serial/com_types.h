/*
 * Each enumeration's ordinals double as bit positions in TComSet, which keeps a set in one 32-bit
 * mask. FromBits and every set operator mask their result with All(), so no bit at or above Count
 * survives. The aliases fix Count to the number of values in each enumeration.
 */
#pragma once
// The serial port's vocabulary: the enumerations of its settings, the small
// sets built over them and the signatures of its event handlers.
#include <cstdint>
#include <functional>
#include <initializer_list>

class QObject;

enum TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
    br19200, br38400, br56000, br57600, br115200, br128000, br256000
};
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TComEvent { evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full };
enum TComError { ceFrame, ceRxParity, ceOverrun, ceBreak, ceIO, ceMode, ceRxOver, ceTxFull };
enum TComSignal { csCTS, csDSR, csRing, csRLSD };
enum TSyncMethod { smThreadSync, smWindowSync, smNone };
enum TStoredProp { spBasic, spFlowControl, spBuffer, spTimeouts, spParity, spOthers };

// A set of the values of a small enumeration (Count values, ordinals 0..Count-1).
template <typename TEnum, int Count>
class TComSet {
public:
    constexpr TComSet() = default;
    constexpr TComSet(std::initializer_list<TEnum> items)
    {
        for (TEnum item : items)
            Include(item);
    }
    static constexpr TComSet All()
    {
        TComSet all;
        // Count 10 gives (1 << 10) - 1 = 0x3FF, bits 0 to 9; Count must stay below 32 for this
        // shift to be defined.
        all.FBits = (std::uint32_t {1} << Count) - 1;
        return all;
    }

    static constexpr TComSet FromBits(std::uint32_t bits)
    {
        TComSet set;
        // Stray bits are dropped: FromBits(0xFFFFFFFF) for TComErrors (Count 8) keeps only 0xFF.
        set.FBits = bits & All().FBits;
        return set;
    }

    // Shifts the mask right by the ordinal and tests the low bit, so evRxChar (ordinal 0) reads
    // bit 0.
    constexpr bool Contains(TEnum item) const { return (FBits >> Ordinal(item)) & 1u; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint32_t Bits() const { return FBits; }
    constexpr TComSet& Include(TEnum item)
    {
        FBits |= std::uint32_t {1} << Ordinal(item);
        return *this;
    }
    constexpr TComSet& Exclude(TEnum item)
    {
        FBits &= ~(std::uint32_t {1} << Ordinal(item));
        return *this;
    }

    friend constexpr bool operator==(TComSet, TComSet) = default;
    friend constexpr TComSet operator+(TComSet a, TComSet b) { return FromBits(a.FBits | b.FBits); }
    // Intersection: TComThread's Body uses {evRxChar} * Watched to report evRxChar only when it is
    // watched.
    friend constexpr TComSet operator*(TComSet a, TComSet b) { return FromBits(a.FBits & b.FBits); }
    // Difference: the result has every bit of a with b's bits cleared.
    friend constexpr TComSet operator-(TComSet a, TComSet b) { return FromBits(a.FBits & ~b.FBits); }

private:
    static constexpr unsigned Ordinal(TEnum item) { return static_cast<unsigned>(item); }

    std::uint32_t FBits = 0;
};

using TComEvents = TComSet<TComEvent, 10>;
using TComErrors = TComSet<TComError, 8>;
using TComSignals = TComSet<TComSignal, 4>;
using TStoredProps = TComSet<TStoredProp, 6>;

// Event handlers; Sender is the port.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TRxCharEvent = std::function<void(QObject* Sender, int Count)>;
using TRxBufEvent = std::function<void(QObject* Sender, const void* Buffer, int Count)>;
using TComErrorEvent = std::function<void(QObject* Sender, TComErrors Errors)>;
using TComSignalEvent = std::function<void(QObject* Sender, bool OnOff)>;
