// The explanation of a failed open, the same on every system: a name that is
// no port, the ports present when the device is absent, and the lines under
// the error. The system's words and hints are open_failure_<system>.cpp's.
#include "serial/open_failure.h"

#include "serial/port_discovery.h"

#include "core/translation.h"

namespace {

// The case texts are only marked for translation here and are translated when filled in below.
// NoName and None yield no text: explainOpenFailure words NoName itself, and None is no refusal.
std::string refusalText(const SerialDevice::OpenFailure& failure)
{
    const char* why = nullptr;
    switch (failure.refusal) {
    case SerialDevice::Refusal::OutsideDev:
        why = QT_TRANSLATE_NOOP("OpenFailure", "serial ports are devices under /dev.");
        break;
    case SerialDevice::Refusal::Directory: why = QT_TRANSLATE_NOOP("OpenFailure", "it is a directory."); break;
    case SerialDevice::Refusal::NotADevice: why = QT_TRANSLATE_NOOP("OpenFailure", "it is not a device."); break;
    case SerialDevice::Refusal::TerminalMultiplexer:
        why = QT_TRANSLATE_NOOP("OpenFailure", "it makes new pseudo-terminals.");
        break;
    case SerialDevice::Refusal::NotATerminal: why = QT_TRANSLATE_NOOP("OpenFailure", "it is not a terminal."); break;
    case SerialDevice::Refusal::NoName:
    case SerialDevice::Refusal::None: break;
    }
    // An empty string means no refusal sentence applies.
    if (!why)
        return {};
    return fillIn(translate("OpenFailure", "%1 is not a serial port: %2"),
                  {failure.path, translate("OpenFailure", why)});
}

} // namespace

std::vector<std::string> presentSerialPorts()
{
    std::vector<std::string> present;
    // A port with no description shows its path alone, otherwise "path (description)", in the
    // order availableSerialPorts returns.
    for (const SerialPortDescription& port : availableSerialPorts())
        present.push_back(port.description.empty() ? port.path : port.path + " (" + port.description + ")");
    return present;
}

namespace {

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    // The separator is added only once text is non-empty: {"COM1", "COM3"} gives "COM1, COM3".
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

OpenFailureExplanation explainOpenFailure(const SerialDevice::OpenFailure& failure)
{
    OpenFailureExplanation explanation;
    explanation.path = failure.path;
    // NoName counts as refused too, so the system is never consulted for a missing name.
    explanation.refused = failure.refusal != SerialDevice::Refusal::None;
    if (failure.refusal == SerialDevice::Refusal::NoName) {
        explanation.reason = translate("OpenFailure", "No serial port was named: type its name (COM1, "
                                                      "ttyUSB0, /dev/ttyUSB0) or pick it from the "
                                                      "list of ports.");
        return explanation;
    }
    // Only a name that was not refused reaches explainSystemFailure, which fills in the reason,
    // hints and absent flag.
    if (failure.refusal != SerialDevice::Refusal::None) {
        explanation.reason = refusalText(failure);
        return explanation;
    }
    explainSystemFailure(failure, explanation);
    return explanation;
}

namespace {
std::string describeExplanation(const SerialDevice::OpenFailure& failure, const OpenFailureExplanation& explanation)
{
    // With no name there is no device to show, so the reason stands alone without the Device line.
    if (failure.refusal == SerialDevice::Refusal::NoName)
        return explanation.reason;
    std::string text = translate("OpenFailure", "Device:") + " " + explanation.path + "\n" + explanation.reason;
    // The list of present ports is added only when the system part marked the device absent; an
    // empty list becomes its own sentence.
    if (explanation.absent)
        text.append("\n").append(
            explanation.present.empty()
                ? translate("OpenFailure", "No serial ports are present.")
                : fillIn(translate("OpenFailure", "Serial ports present: %1."), {joined(explanation.present)}));
    for (const std::string& hint : explanation.hints)
        text.append("\n").append(hint);
    return text;
}
} // namespace

std::string describeOpenFailure(const SerialDevice::OpenFailure& failure)
{
    return describeExplanation(failure, explainOpenFailure(failure));
}

// Delegates so the explanation is built once and serves both the message and the stored copy.
SerialOpenError::SerialOpenError(const SerialDevice::OpenFailure& failure)
    : SerialOpenError(failure, explainOpenFailure(failure))
{
}

// The base is built before m_explanation, so the message is read from the explanation before it is
// moved in.
SerialOpenError::SerialOpenError(const SerialDevice::OpenFailure& failure, OpenFailureExplanation explanation)
    : SerialPortError(SerialErrorCode::OpenFailed, failure.code, describeExplanation(failure, explanation)),
      m_explanation(std::move(explanation))
{
}
