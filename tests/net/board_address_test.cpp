// Reading the board's address as the operator types it.
#include "net/board_address.h"

#include <gtest/gtest.h>

// Each case gives the operator's text and the host and port expected back; 1771 is the port used
// when the text names none.
TEST(BoardAddress, AcceptedForms)
{
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // The cases expect spaces and tabs trimmed, IPv4 parts and ports read as decimal (001 is 1,
    // 00080 is 80), both ends of the port range accepted, and text with letters kept unchanged as
    // a host name, letter case and trailing dot included.
    const Case cases[] = {
        {"192.168.1.200", "192.168.1.200", 1771},
        {"192.168.1.200:4000", "192.168.1.200", 4000},
        {"  127.0.0.1 \t", "127.0.0.1", 1771},
        {"192.168.001.020", "192.168.1.20", 1771}, // decimal, never octal
        {"10.0.0.1:1", "10.0.0.1", 1},
        {"10.0.0.1:65535", "10.0.0.1", 65535},
        {"10.0.0.1:00080", "10.0.0.1", 80},
        {"localhost", "localhost", 1771},
        {"localhost:1772", "localhost", 1772},
        {"ktr06-posto3.example.com", "ktr06-posto3.example.com", 1771},
        {"Board7.LAN.", "Board7.LAN.", 1771},
        {"0x7f.0.0.1", "0x7f.0.0.1", 1771}, // letters make it a name; the resolver decides
        {"1.2.3.4a", "1.2.3.4a", 1771},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // whyNot starts non-empty so the check below proves a successful parse clears it rather
        // than leaving it untouched.
        std::string whyNot = "left over";
        const std::optional<BoardAddress> parsed = parseBoardAddress(c.text, 1771, &whyNot);
        // ASSERT ends this case before *parsed would read an empty optional; the streamed reason
        // says why the text was refused.
        ASSERT_TRUE(parsed.has_value()) << whyNot;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*parsed, (BoardAddress {c.host, c.port}));
        EXPECT_EQ(whyNot, "");
    }
}

TEST(BoardAddress, RefusedWithAReason)
{
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "The address is empty"},
        {"   ", "The address is empty"},
        {"192.168.1", "'192.168.1' is not a valid IPv4 address: it needs four numbers from 0 to 255 separated by dots"},
        {"192.168.1.2.3",
         "'192.168.1.2.3' is not a valid IPv4 address: it needs four numbers from 0 to 255 separated by dots"},
        {"192.168..200",
         "'192.168..200' is not a valid IPv4 address: it needs four numbers from 0 to 255 separated by dots"},
        {"192.168.1.256", "'192.168.1.256' is not a valid IPv4 address: 256 is greater than 255"},
        {"192.168.1.2000", "'192.168.1.2000' is not a valid IPv4 address: 2000 is greater than 255"},
        {"3232235976",
         "'3232235976' is not a valid IPv4 address: it needs four numbers from 0 to 255 separated by dots"},
        {"0.0.0.0", "0.0.0.0 is not the address of a board"},
        {"255.255.255.255", "255.255.255.255 is the broadcast address, not the address of a board"},
        {"192.168.1.200:", "The port is missing after ':'"},
        {":1771", "The host is missing before ':'"},
        {"192.168.1.200:http", "The port 'http' is not a number"},
        {"192.168.1.200:-1", "The port '-1' is not a number"},
        {"192.168.1.200:0", "The port must be from 1 to 65535, not 0"},
        {"192.168.1.200:65536", "The port must be from 1 to 65535, not 65536"},
        {"192.168.1.200:99999999999999999999", "The port must be from 1 to 65535, not 99999999999999999999"},
        {"fe80::1", "'fe80::1' has more than one ':' (write host:port; IPv6 addresses are not supported)"},
        {"board one",
         "'board one' is not a valid host name: ' ' is not allowed (only letters A-Z, digits, '-' and '.')"},
        {"board_1", "'board_1' is not a valid host name: '_' is not allowed (only letters A-Z, digits, '-' and '.')"},
        {"http://board", "'http://board' is a web address: type the board's address alone, such as board"},
        {"http://1.2.3.4", "'http://1.2.3.4' is a web address: type the board's address alone, such as 1.2.3.4"},
        {"https://admin@10.0.0.7:1771/status?x=1",
         "'https://admin@10.0.0.7:1771/status?x=1' is a web address: type the "
         "board's address alone, such as 10.0.0.7:1771"},
        {"http://", "'http://' is a web address: type the board's address alone, such as 192.168.1.200"},
        {"placa-\xC3\xA7", "'placa-\xC3\xA7' is not a valid host name: it has a character that is not allowed (only "
                           "letters A-Z, digits, '-' and '.')"},
        {"board..lan", "'board..lan' is not a valid host name: it has an empty part between dots"},
        {".board", "'.board' is not a valid host name: it has an empty part between dots"},
        {"-board", "'-board' is not a valid host name: a part cannot begin or end with '-'"},
        {"board-.lan", "'board-.lan' is not a valid host name: a part cannot begin or end with '-'"},
        {"b/oard", "'b/oard' is not a valid host name: '/' is not allowed (only letters A-Z, digits, '-' and '.')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string whyNot;
        // With a pointer given, whyNot receives the message the operator would see.
        EXPECT_EQ(parseBoardAddress(c.text, 1771, &whyNot), std::nullopt);
        EXPECT_EQ(whyNot, c.reason);
        // Leaving out the reason pointer must give the same refusal, so filling in the reason
        // cannot be what decides the result.
        EXPECT_EQ(parseBoardAddress(c.text, 1771), std::nullopt); // the reason is optional
    }
}

// Host names are limited to 253 characters in all and to 63 in each part between dots.
TEST(BoardAddress, NameLengthLimits)
{
    const std::string label63(63, 'a');
    // Three 63-character parts, three dots and 61 more characters make 3 * 63 + 3 + 61 = 253, the
    // longest name accepted.
    const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b'); // 253
    std::string whyNot;
    EXPECT_TRUE(parseBoardAddress(longest, 1771, &whyNot).has_value()) << whyNot;
    // One more character makes 254, refused for the total length even though its last part is only
    // 62 long.
    EXPECT_EQ(parseBoardAddress(longest + "b", 1771, &whyNot), std::nullopt);
    EXPECT_EQ(whyNot, "'" + longest + "b' is not a valid host name: it is longer than 253 characters");
    // A 64-character first part in an otherwise short name is refused for that part, not for the
    // total.
    EXPECT_EQ(parseBoardAddress(label63 + "a.lan", 1771, &whyNot), std::nullopt);
    EXPECT_EQ(whyNot,
              "'" + label63 + "a.lan' is not a valid host name: a part between dots is longer than 63 characters");
}
