// ktr06-sim: a simulated KTR06 board for tests, benchmarks and demos.
#include "sim/options.h"
#include "sim/simulator.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const sim::ParseResult parsed = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.parsed) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    sim::Simulator simulator(*parsed.parsed);
    return simulator.run();
}
