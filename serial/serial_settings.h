#pragma once
// The four settings groups of a serial port. Each belongs to one port; a value
// changed to a different one is stored and its group re-applied to the open
// device at once. Assigning a whole group copies its values and re-applies it.
// A copy made with the copy constructor belongs to no port: a plain value.
#include "serial/serial_types.h"

class SerialPort;

// Base of the groups: the back-reference to the owning port.
class SerialSettingsGroup {
public:
    virtual ~SerialSettingsGroup() = default;
    SerialPort* port() const { return m_port; }

protected:
    explicit SerialSettingsGroup(SerialPort* port) : m_port(port) {}
    SerialSettingsGroup(const SerialSettingsGroup&) : m_port(nullptr) {}
    SerialSettingsGroup& operator=(const SerialSettingsGroup&) { return *this; } // keeps its own port

    template <typename T>
    void update(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        changed();
    }
    virtual void changed() = 0; // re-applies the group on the port

    SerialPort* m_port;
};

class ParitySettings : public SerialSettingsGroup {
public:
    explicit ParitySettings(SerialPort* port = nullptr) : SerialSettingsGroup(port) {}
    ParitySettings(const ParitySettings&) = default;
    ParitySettings& operator=(const ParitySettings& source)
    {
        assign(source);
        return *this;
    }
    void assign(const ParitySettings& source);

    Parity bits() const { return m_bits; }
    void setBits(Parity value) { update(m_bits, value); }
    bool check() const { return m_check; }
    void setCheck(bool value) { update(m_check, value); }
    bool replace() const { return m_replace; }
    void setReplace(bool value) { update(m_replace, value); }
    char replaceChar() const { return m_replaceChar; }
    void setReplaceChar(char value) { update(m_replaceChar, value); }

private:
    void changed() override;

    Parity m_bits = Parity::None;
    bool m_check = false;
    bool m_replace = false;
    char m_replaceChar = 0;
};

class FlowControlSettings : public SerialSettingsGroup {
public:
    explicit FlowControlSettings(SerialPort* port = nullptr) : SerialSettingsGroup(port) {}
    FlowControlSettings(const FlowControlSettings&) = default;
    FlowControlSettings& operator=(const FlowControlSettings& source)
    {
        assign(source);
        return *this;
    }
    void assign(const FlowControlSettings& source);

    bool outCtsFlow() const { return m_outCtsFlow; }
    void setOutCtsFlow(bool value) { update(m_outCtsFlow, value); }
    bool outDsrFlow() const { return m_outDsrFlow; }
    void setOutDsrFlow(bool value) { update(m_outDsrFlow, value); }
    DtrControl dtrControl() const { return m_dtrControl; }
    void setDtrControl(DtrControl value) { update(m_dtrControl, value); }
    RtsControl rtsControl() const { return m_rtsControl; }
    void setRtsControl(RtsControl value) { update(m_rtsControl, value); }
    bool xonXoffOut() const { return m_xonXoffOut; }
    void setXonXoffOut(bool value) { update(m_xonXoffOut, value); }
    bool xonXoffIn() const { return m_xonXoffIn; }
    void setXonXoffIn(bool value) { update(m_xonXoffIn, value); }
    bool dsrSensitivity() const { return m_dsrSensitivity; }
    void setDsrSensitivity(bool value) { update(m_dsrSensitivity, value); }
    bool txContinueOnXoff() const { return m_txContinueOnXoff; }
    void setTxContinueOnXoff(bool value) { update(m_txContinueOnXoff, value); }
    char xonChar() const { return m_xonChar; }
    void setXonChar(char value) { update(m_xonChar, value); }
    char xoffChar() const { return m_xoffChar; }
    void setXoffChar(char value) { update(m_xoffChar, value); }

private:
    void changed() override;

    bool m_outCtsFlow = false;
    bool m_outDsrFlow = false;
    DtrControl m_dtrControl = DtrControl::Disable;
    RtsControl m_rtsControl = RtsControl::Disable;
    bool m_xonXoffOut = false;
    bool m_xonXoffIn = false;
    bool m_dsrSensitivity = false;
    bool m_txContinueOnXoff = false;
    char m_xonChar = 0x11;
    char m_xoffChar = 0x13;
};

// Time-outs in milliseconds. Reads never wait on this system whatever the read
// values say; a write may take writeTotalMultiplier per byte plus
// writeTotalConstant (both 0: no limit). -1 stands for the largest value.
class TimeoutSettings : public SerialSettingsGroup {
public:
    explicit TimeoutSettings(SerialPort* port = nullptr) : SerialSettingsGroup(port) {}
    TimeoutSettings(const TimeoutSettings&) = default;
    TimeoutSettings& operator=(const TimeoutSettings& source)
    {
        assign(source);
        return *this;
    }
    void assign(const TimeoutSettings& source);

    int readInterval() const { return m_readInterval; }
    void setReadInterval(int value) { update(m_readInterval, value); }
    int readTotalMultiplier() const { return m_readTotalMultiplier; }
    void setReadTotalMultiplier(int value) { update(m_readTotalMultiplier, value); }
    int readTotalConstant() const { return m_readTotalConstant; }
    void setReadTotalConstant(int value) { update(m_readTotalConstant, value); }
    int writeTotalMultiplier() const { return m_writeTotalMultiplier; }
    void setWriteTotalMultiplier(int value) { update(m_writeTotalMultiplier, value); }
    int writeTotalConstant() const { return m_writeTotalConstant; }
    void setWriteTotalConstant(int value) { update(m_writeTotalConstant, value); }

private:
    void changed() override;

    int m_readInterval = -1;
    int m_readTotalMultiplier = 0;
    int m_readTotalConstant = 0;
    int m_writeTotalMultiplier = 100;
    int m_writeTotalConstant = 1000;
};

// Queue sizes in bytes: recorded and reported; the device keeps its own.
class QueueSizes : public SerialSettingsGroup {
public:
    explicit QueueSizes(SerialPort* port = nullptr) : SerialSettingsGroup(port) {}
    QueueSizes(const QueueSizes&) = default;
    QueueSizes& operator=(const QueueSizes& source)
    {
        assign(source);
        return *this;
    }
    void assign(const QueueSizes& source);

    int inputSize() const { return m_inputSize; }
    void setInputSize(int value) { update(m_inputSize, value); }
    int outputSize() const { return m_outputSize; }
    void setOutputSize(int value) { update(m_outputSize, value); }

private:
    void changed() override;

    int m_inputSize = 1024;
    int m_outputSize = 1024;
};
