// Copying a settings group and re-applying it on its port.
#include "serial/serial_settings.h"

#include "serial/serial_port.h"

// Fields are copied directly rather than through update, so the group is re-applied once even when
// no value differs; this group keeps its own port.
void ParitySettings::assign(const ParitySettings& source)
{
    m_bits = source.m_bits;
    m_check = source.m_check;
    m_replace = source.m_replace;
    m_replaceChar = source.m_replaceChar;
    changed();
}

void ParitySettings::changed()
{
    // A group without a port, such as one made by the copy constructor, only stores its values.
    if (m_port)
        m_port->applyLineSettings();
}

void FlowControlSettings::assign(const FlowControlSettings& source)
{
    m_outCtsFlow = source.m_outCtsFlow;
    m_outDsrFlow = source.m_outDsrFlow;
    m_dtrControl = source.m_dtrControl;
    m_rtsControl = source.m_rtsControl;
    m_xonXoffOut = source.m_xonXoffOut;
    m_xonXoffIn = source.m_xonXoffIn;
    m_dsrSensitivity = source.m_dsrSensitivity;
    m_txContinueOnXoff = source.m_txContinueOnXoff;
    m_xonChar = source.m_xonChar;
    m_xoffChar = source.m_xoffChar;
    changed();
}

void FlowControlSettings::changed()
{
    // Flow control shares applyLineSettings with the parity group, so a change to either
    // re-applies both.
    if (m_port)
        m_port->applyLineSettings();
}

void TimeoutSettings::assign(const TimeoutSettings& source)
{
    m_readInterval = source.m_readInterval;
    m_readTotalMultiplier = source.m_readTotalMultiplier;
    m_readTotalConstant = source.m_readTotalConstant;
    m_writeTotalMultiplier = source.m_writeTotalMultiplier;
    m_writeTotalConstant = source.m_writeTotalConstant;
    changed();
}

void TimeoutSettings::changed()
{
    // Time-outs re-apply through their own port call, not with the line settings.
    if (m_port)
        m_port->applyTimeouts();
}

void QueueSizes::assign(const QueueSizes& source)
{
    m_inputSize = source.m_inputSize;
    m_outputSize = source.m_outputSize;
    changed();
}

void QueueSizes::changed()
{
    // Queue sizes have their own port call too.
    if (m_port)
        m_port->applyQueueSizes();
}
