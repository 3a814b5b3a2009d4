#pragma once
// Which of the board's two links a test runs over, with the names the test
// tables and failure messages use for it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

enum class Link { Serial, Network };

inline std::string linkName(Link link)
{
    return link == Link::Serial ? "Serial" : "Network";
}

// GoogleTest prints a parameter with this.
inline void PrintTo(Link link, std::ostream* os)
{
    *os << (link == Link::Serial ? "serial" : "network");
}

// A test name suffix for a table over the links alone.
inline std::string linkParamName(const ::testing::TestParamInfo<Link>& info)
{
    return linkName(info.param);
}
