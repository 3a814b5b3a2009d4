#pragma once
// The serial port's vocabulary: the enumerations of its settings, the small
// sets built over them and the signatures of its event handlers.
#include <cstdint>
#include <functional>
#include <initializer_list>

class SerialPort;

enum class BaudRate {
    Custom,
    Baud110,
    Baud300,
    Baud600,
    Baud1200,
    Baud2400,
    Baud4800,
    Baud9600,
    Baud14400,
    Baud19200,
    Baud38400,
    Baud56000,
    Baud57600,
    Baud115200,
    Baud128000,
    Baud256000
};
enum class StopBits { One, OneAndHalf, Two };
enum class DataBits { Five, Six, Seven, Eight };
enum class Parity { None, Odd, Even, Mark, Space };
enum class DtrControl { Disable, Enable, Handshake };
enum class RtsControl { Disable, Enable, Handshake, Toggle };

// What the event thread can watch for. EventCharReceived: the configured event
// character arrived; RxQueueAlmostFull: the input queue is 80 % full.
enum class SerialEvent {
    RxChar,
    TxEmpty,
    EventCharReceived,
    Ring,
    Break,
    Cts,
    Dsr,
    LineError,
    CarrierDetect,
    RxQueueAlmostFull
};
// Errors the line reports: framing, parity, overruns, a break, and the rest.
enum class LineError { Frame, RxParity, Overrun, Break, Io, Mode, RxOverflow, TxFull };
enum class ModemSignal { Cts, Dsr, Ring, CarrierDetect };

// On which thread, and how, received characters reach the handlers:
//   BlockingQueued  on the port's (main) thread; the event thread waits until the dispatch has run.
//   Queued          on the port's thread, one posted dispatch per event; the event thread goes on.
//   Direct          on the event thread itself.
enum class EventDelivery { BlockingQueued, Queued, Direct };

// Which groups of settings the owner saves with the port.
enum class StoredSetting { Basic, FlowControl, QueueSizes, Timeouts, Parity, Others };

// A set of the values of a small enumeration (count values, ordinals 0..count-1).
template <typename Enum, int Count>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<Enum> items)
    {
        for (Enum item : items)
            insert(item);
    }
    static constexpr EnumSet all()
    {
        EnumSet everything;
        everything.m_bits = (std::uint32_t {1} << Count) - 1;
        return everything;
    }

    static constexpr EnumSet fromBits(std::uint32_t bits)
    {
        EnumSet set;
        set.m_bits = bits & all().m_bits;
        return set;
    }

    constexpr bool contains(Enum item) const { return (m_bits >> ordinal(item)) & 1u; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr std::uint32_t bits() const { return m_bits; }
    constexpr EnumSet& insert(Enum item)
    {
        m_bits |= std::uint32_t {1} << ordinal(item);
        return *this;
    }
    constexpr EnumSet& remove(Enum item)
    {
        m_bits &= ~(std::uint32_t {1} << ordinal(item));
        return *this;
    }

    friend constexpr bool operator==(EnumSet, EnumSet) = default;
    friend constexpr EnumSet operator+(EnumSet a, EnumSet b) { return fromBits(a.m_bits | b.m_bits); }
    friend constexpr EnumSet operator*(EnumSet a, EnumSet b) { return fromBits(a.m_bits & b.m_bits); }
    friend constexpr EnumSet operator-(EnumSet a, EnumSet b) { return fromBits(a.m_bits & ~b.m_bits); }

private:
    static constexpr unsigned ordinal(Enum item) { return static_cast<unsigned>(item); }

    std::uint32_t m_bits = 0;
};

using SerialEvents = EnumSet<SerialEvent, 10>;
using LineErrors = EnumSet<LineError, 8>;
using ModemSignals = EnumSet<ModemSignal, 4>;
using StoredSettings = EnumSet<StoredSetting, 6>;

// Event handlers; sender is the port.
using NotifyHandler = std::function<void(SerialPort* sender)>;
using RxCharHandler = std::function<void(SerialPort* sender, int count)>;
using RxBufferHandler = std::function<void(SerialPort* sender, const void* buffer, int count)>;
using LineErrorHandler = std::function<void(SerialPort* sender, LineErrors errors)>;
using SignalChangeHandler = std::function<void(SerialPort* sender, bool on)>;
