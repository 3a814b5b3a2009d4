#pragma once
// The four settings groups of a serial port. Each belongs to one port; a value
// changed to a different one is stored and its group re-applied to the open
// device at once. Assigning a whole group copies its values and re-applies it.
// A copy made with the copy constructor belongs to no port: a plain value.
#include "serial/com_types.h"

class TCustomComPort;

// Base of the groups: the back-reference to the owning port.
class TComSettingsGroup {
public:
    virtual ~TComSettingsGroup() = default;
    TCustomComPort* ComPort() const { return FComPort; }

protected:
    explicit TComSettingsGroup(TCustomComPort* port) : FComPort(port) {}
    TComSettingsGroup(const TComSettingsGroup&) : FComPort(nullptr) {}
    TComSettingsGroup& operator=(const TComSettingsGroup&) { return *this; }  // keeps its own port

    template <typename T>
    void Set(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Changed();
    }
    virtual void Changed() = 0;  // re-applies the group on the port

    TCustomComPort* FComPort;
};

class TComParity : public TComSettingsGroup {
public:
    explicit TComParity(TCustomComPort* port = nullptr) : TComSettingsGroup(port) {}
    TComParity(const TComParity&) = default;
    TComParity& operator=(const TComParity& source)
    {
        Assign(source);
        return *this;
    }
    void Assign(const TComParity& source);

    TParityBits Bits() const { return FBits; }
    void SetBits(TParityBits value) { Set(FBits, value); }
    bool Check() const { return FCheck; }
    void SetCheck(bool value) { Set(FCheck, value); }
    bool Replace() const { return FReplace; }
    void SetReplace(bool value) { Set(FReplace, value); }
    char ReplaceChar() const { return FReplaceChar; }
    void SetReplaceChar(char value) { Set(FReplaceChar, value); }

private:
    void Changed() override;

    TParityBits FBits = prNone;
    bool FCheck = false;
    bool FReplace = false;
    char FReplaceChar = 0;
};

class TComFlowControl : public TComSettingsGroup {
public:
    explicit TComFlowControl(TCustomComPort* port = nullptr) : TComSettingsGroup(port) {}
    TComFlowControl(const TComFlowControl&) = default;
    TComFlowControl& operator=(const TComFlowControl& source)
    {
        Assign(source);
        return *this;
    }
    void Assign(const TComFlowControl& source);

    bool OutCTSFlow() const { return FOutCTSFlow; }
    void SetOutCTSFlow(bool value) { Set(FOutCTSFlow, value); }
    bool OutDSRFlow() const { return FOutDSRFlow; }
    void SetOutDSRFlow(bool value) { Set(FOutDSRFlow, value); }
    TDTRFlowControl ControlDTR() const { return FControlDTR; }
    void SetControlDTR(TDTRFlowControl value) { Set(FControlDTR, value); }
    TRTSFlowControl ControlRTS() const { return FControlRTS; }
    void SetControlRTS(TRTSFlowControl value) { Set(FControlRTS, value); }
    bool XonXoffOut() const { return FXonXoffOut; }
    void SetXonXoffOut(bool value) { Set(FXonXoffOut, value); }
    bool XonXoffIn() const { return FXonXoffIn; }
    void SetXonXoffIn(bool value) { Set(FXonXoffIn, value); }
    bool DSRSensitivity() const { return FDSRSensitivity; }
    void SetDSRSensitivity(bool value) { Set(FDSRSensitivity, value); }
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    void SetTxContinueOnXoff(bool value) { Set(FTxContinueOnXoff, value); }
    char XonChar() const { return FXonChar; }
    void SetXonChar(char value) { Set(FXonChar, value); }
    char XoffChar() const { return FXoffChar; }
    void SetXoffChar(char value) { Set(FXoffChar, value); }

private:
    void Changed() override;

    bool FOutCTSFlow = false;
    bool FOutDSRFlow = false;
    TDTRFlowControl FControlDTR = dtrDisable;
    TRTSFlowControl FControlRTS = rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
    bool FDSRSensitivity = false;
    bool FTxContinueOnXoff = false;
    char FXonChar = 0x11;
    char FXoffChar = 0x13;
};

// Time-outs in milliseconds. Reads never wait on this system whatever the read
// values say; a write may take WriteTotalMultiplier per byte plus
// WriteTotalConstant (both 0: no limit). -1 stands for the largest value.
class TComTimeouts : public TComSettingsGroup {
public:
    explicit TComTimeouts(TCustomComPort* port = nullptr) : TComSettingsGroup(port) {}
    TComTimeouts(const TComTimeouts&) = default;
    TComTimeouts& operator=(const TComTimeouts& source)
    {
        Assign(source);
        return *this;
    }
    void Assign(const TComTimeouts& source);

    int ReadInterval() const { return FReadInterval; }
    void SetReadInterval(int value) { Set(FReadInterval, value); }
    int ReadTotalMultiplier() const { return FReadTotalMultiplier; }
    void SetReadTotalMultiplier(int value) { Set(FReadTotalMultiplier, value); }
    int ReadTotalConstant() const { return FReadTotalConstant; }
    void SetReadTotalConstant(int value) { Set(FReadTotalConstant, value); }
    int WriteTotalMultiplier() const { return FWriteTotalMultiplier; }
    void SetWriteTotalMultiplier(int value) { Set(FWriteTotalMultiplier, value); }
    int WriteTotalConstant() const { return FWriteTotalConstant; }
    void SetWriteTotalConstant(int value) { Set(FWriteTotalConstant, value); }

private:
    void Changed() override;

    int FReadInterval = -1;
    int FReadTotalMultiplier = 0;
    int FReadTotalConstant = 0;
    int FWriteTotalMultiplier = 100;
    int FWriteTotalConstant = 1000;
};

// Queue sizes in bytes: recorded and reported; the device keeps its own.
class TComBuffer : public TComSettingsGroup {
public:
    explicit TComBuffer(TCustomComPort* port = nullptr) : TComSettingsGroup(port) {}
    TComBuffer(const TComBuffer&) = default;
    TComBuffer& operator=(const TComBuffer& source)
    {
        Assign(source);
        return *this;
    }
    void Assign(const TComBuffer& source);

    int InputSize() const { return FInputSize; }
    void SetInputSize(int value) { Set(FInputSize, value); }
    int OutputSize() const { return FOutputSize; }
    void SetOutputSize(int value) { Set(FOutputSize, value); }

private:
    void Changed() override;

    int FInputSize = 1024;
    int FOutputSize = 1024;
};
