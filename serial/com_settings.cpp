/*
 * Copies whole settings groups and sends each group's change to its owning port. Parity and flow
 * control re-apply the line settings through ApplyDCB, time-outs go through ApplyTimeouts and the
 * buffer through ApplyBuffer. A group with no port, such as a plain copy, only stores values, and
 * the port's apply methods do nothing unless it is connected and not loading.
 */
#include "serial/com_settings.h"

#include "serial/com_port.h"

void TComParity::Assign(const TComParity& source)
{
    FBits = source.FBits;
    FCheck = source.FCheck;
    FReplace = source.FReplace;
    FReplaceChar = source.FReplaceChar;
    // Called once after every field is copied, and even when nothing differs, so a whole group is
    // applied in one step rather than once per field.
    Changed();
}

void TComParity::Changed()
{
    // A group copied with the copy constructor has no port and only keeps the values.
    if (FComPort)
        FComPort->ApplyDCB();
}

void TComFlowControl::Assign(const TComFlowControl& source)
{
    FOutCTSFlow = source.FOutCTSFlow;
    FOutDSRFlow = source.FOutDSRFlow;
    FControlDTR = source.FControlDTR;
    FControlRTS = source.FControlRTS;
    FXonXoffOut = source.FXonXoffOut;
    FXonXoffIn = source.FXonXoffIn;
    FDSRSensitivity = source.FDSRSensitivity;
    FTxContinueOnXoff = source.FTxContinueOnXoff;
    FXonChar = source.FXonChar;
    FXoffChar = source.FXoffChar;
    Changed();
}

void TComFlowControl::Changed()
{
    if (FComPort)
        FComPort->ApplyDCB();
}

void TComTimeouts::Assign(const TComTimeouts& source)
{
    FReadInterval = source.FReadInterval;
    FReadTotalMultiplier = source.FReadTotalMultiplier;
    FReadTotalConstant = source.FReadTotalConstant;
    FWriteTotalMultiplier = source.FWriteTotalMultiplier;
    FWriteTotalConstant = source.FWriteTotalConstant;
    Changed();
}

void TComTimeouts::Changed()
{
    if (FComPort)
        FComPort->ApplyTimeouts();
}

void TComBuffer::Assign(const TComBuffer& source)
{
    FInputSize = source.FInputSize;
    FOutputSize = source.FOutputSize;
    Changed();
}

void TComBuffer::Changed()
{
    if (FComPort)
        FComPort->ApplyBuffer();
}
