// Reading the board's address as typed: checks the form only; whether the name
// resolves and the board answers is the connection's business.
#include "net/board_address.h"

#include "core/translation.h"

#include <algorithm>
#include <vector>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An empty string counts as not all digits, so an empty port is never read as a number.
bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

std::string trimmed(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // Only space, tab, CR and LF count as blanks; on an all-blank text first reaches the end, so
    // first < last fails and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::vector<std::string> split(const std::string& text, char separator)
{
    // Starts with one part so the result is never empty: "" gives one empty part, and "a..b" or
    // "a." give empty parts that callers reject.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// A number of at most `maxDigits` digits (leading zeros do not count), or -1.
long numberOf(const std::string& digits, std::size_t maxDigits)
{
    // For an all-zero string find_first_not_of returns npos, clamped to the size, so "000" has no
    // digits that count and gives 0.
    const std::size_t start = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - start > maxDigits)
        return -1;
    long value = 0;
    // Leading zeros add nothing to the sum: "0255" with a limit of 3 counts three digits and gives
    // 255. The text is assumed to hold only digits, which the callers check first.
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Dotted decimal: four numbers 0-255. Fills `plain` with the form without leading zeros.
bool readIpv4(const std::string& host, std::string& plain, std::string& whyNot)
{
    const std::vector<std::string> parts = split(host, '.');
    // Built once, since a wrong part count and an empty part give the same message.
    const std::string form
        = fillIn(translate("BoardAddress", "'%1' is not a valid IPv4 address: it needs four numbers from 0 to 255 "
                                           "separated by dots"),
                 {host});
    if (parts.size() != 4) {
        whyNot = form;
        return false;
    }
    for (const std::string& part : parts) {
        if (part.empty()) {
            whyNot = form;
            return false;
        }
        const long value = numberOf(part, 3);
        // A part with more than three digits after its leading zeros comes back as -1 and gets
        // this same "greater than 255" message, for example "1000".
        if (value < 0 || value > 255) {
            whyNot = fillIn(translate("BoardAddress", "'%1' is not a valid IPv4 address: %2 is greater than 255"),
                            {host, part});
            return false;
        }
        plain.append(plain.empty() ? "" : ".").append(std::to_string(value));
    }
    if (plain == "0.0.0.0") {
        whyNot = translate("BoardAddress", "0.0.0.0 is not the address of a board");
        return false;
    }
    if (plain == "255.255.255.255") {
        whyNot = translate("BoardAddress", "255.255.255.255 is the broadcast address, not the address of a board");
        return false;
    }
    return true;
}

// A host name: dot-separated labels of letters, digits and inner hyphens.
bool checkHostName(const std::string& host, std::string& whyNot)
{
    // The caller never passes an empty host here, so back() has a character to read; a trailing
    // dot is dropped before the length and label checks.
    const std::string name = host.back() == '.' ? host.substr(0, host.size() - 1) : host; // a fully qualified name
    const auto invalid = [&host](const std::string& why) {
        return fillIn(translate("BoardAddress", "'%1' is not a valid host name: %2"), {host, why});
    };
    if (name.size() > 253) {
        whyNot = invalid(translate("BoardAddress", "it is longer than 253 characters"));
        return false;
    }
    for (const std::string& label : split(name, '.')) {
        if (label.empty()) {
            whyNot = invalid(translate("BoardAddress", "it has an empty part between dots"));
            return false;
        }
        if (label.size() > 63) {
            whyNot = invalid(translate("BoardAddress", "a part between dots is longer than 63 characters"));
            return false;
        }
        for (const char c : label) {
            if (isLetter(c) || isDigit(c) || c == '-')
                continue;
            const unsigned char byte = static_cast<unsigned char>(c);
            // A control or non-ASCII byte is not put into the message, only described; a printable
            // one is quoted. The cast matters because char may be signed.
            whyNot = invalid(
                byte < 0x20 || byte >= 0x7F
                    ? translate("BoardAddress",
                                "it has a character that is not allowed (only letters A-Z, digits, '-' and '.')")
                    : fillIn(translate("BoardAddress", "'%1' is not allowed (only letters A-Z, digits, '-' and '.')"),
                             {std::string(1, c)}));
            return false;
        }
        // Checked only after every character has passed, so a label such as "-x!" reports the '!'
        // first.
        if (label.front() == '-' || label.back() == '-') {
            whyNot = invalid(translate("BoardAddress", "a part cannot begin or end with '-'"));
            return false;
        }
    }
    return true;
}

// The host part of a web address ("http://user@1.2.3.4:80/x" gives "1.2.3.4:80").
std::string webAddressHost(const std::string& address, std::size_t schemeEnd)
{
    // Skips the three characters of "://", cuts the text at the first '/', '?' or '#', then keeps
    // what follows the last '@'.
    std::string rest = address.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = rest.rfind('@');
    return at == std::string::npos ? rest : rest.substr(at + 1);
}

std::optional<BoardAddress> refuse(std::string* whyNot, const std::string& reason)
{
    if (whyNot)
        *whyNot = reason;
    return std::nullopt;
}

} // namespace

// The checks run in a fixed order: blanks and emptiness, then a web address, then the port, then
// the host; the first failure gives the reason.
std::optional<BoardAddress> parseBoardAddress(const std::string& text, int defaultPort, std::string* whyNot)
{
    const std::string address = trimmed(text);
    if (address.empty())
        return refuse(whyNot, translate("BoardAddress", "The address is empty"));

    // A web address copied from a browser's address bar: the board wants its
    // address alone (its ':' would otherwise read as a port).
    if (const std::size_t scheme = address.find("://"); scheme != std::string::npos) {
        const std::string host = webAddressHost(address, scheme);
        return refuse(whyNot, fillIn(translate("BoardAddress",
                                               "'%1' is a web address: type the board's address alone, such as %2"),
                                     {address, host.empty() ? "192.168.1.200" : host}));
    }

    BoardAddress result;
    result.port = defaultPort;
    std::string host = address;
    const std::size_t colon = address.find(':');
    if (colon != std::string::npos) {
        // A second ':' is refused outright, so an IPv6 address never reaches the host checks.
        if (address.find(':', colon + 1) != std::string::npos)
            return refuse(
                whyNot,
                fillIn(translate("BoardAddress", "'%1' has more than one ':' (write host:port; IPv6 addresses are not "
                                                 "supported)"),
                       {address}));
        host = address.substr(0, colon);
        const std::string portText = address.substr(colon + 1);
        if (portText.empty())
            return refuse(whyNot, translate("BoardAddress", "The port is missing after ':'"));
        // Rejects signs and inner blanks such as "+80" or "8 0", which numberOf would misread.
        if (!allDigits(portText))
            return refuse(whyNot, fillIn(translate("BoardAddress", "The port '%1' is not a number"), {portText}));
        // Five significant digits at most, so "00080" gives 80 while "999999" gives -1 and, like 0
        // or 70000, fails the range check.
        const long port = numberOf(portText, 5);
        if (port < 1 || port > 65535)
            return refuse(whyNot,
                          fillIn(translate("BoardAddress", "The port must be from 1 to 65535, not %1"), {portText}));
        result.port = static_cast<int>(port);
        // Checked after the port, so ":abc" reports the bad port and ":80" the missing host.
        if (host.empty())
            return refuse(whyNot, translate("BoardAddress", "The host is missing before ':'"));
    }

    std::string reason;
    const bool numeric = std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
    if (numeric) {
        if (!readIpv4(host, result.host, reason))
            return refuse(whyNot, reason);
    } else {
        if (!checkHostName(host, reason))
            return refuse(whyNot, reason);
        result.host = host;
    }
    // Cleared on success, so a reason left over from an earlier call does not remain.
    if (whyNot)
        whyNot->clear();
    return result;
}
