#pragma once
// The board's network address as the operator types it: an IPv4 address or a
// host name, optionally followed by ":port".
#include <optional>
#include <string>

struct BoardAddress {
    std::string host; // dotted decimal IPv4 (as the board is set up) or a host name
    int port = 0;

    bool operator==(const BoardAddress&) const = default;
};

// Reads "host" or "host:port" (port 1-65535; without one, defaultPort). Blanks
// around the text are ignored; a dotted decimal address comes back in its plain
// form ("192.168.001.200" as "192.168.1.200"). Anything else gives nullopt and,
// when whyNot is given, the reason in a sentence.
std::optional<BoardAddress> parseBoardAddress(const std::string& text, int defaultPort, std::string* whyNot = nullptr);
