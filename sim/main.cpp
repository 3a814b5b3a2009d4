// ktr06-sim: a simulated KTR06 board for tests, benchmarks and demos.
#include "sim/options.h"
#include "sim/simulator.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const sim::ParseResult parsed = sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Parsed) {
        std::fputs(parsed.Message.c_str(), parsed.ExitCode == 0 ? stdout : stderr);
        return parsed.ExitCode;
    }
    sim::Simulator simulator(*parsed.Parsed);
    return simulator.Run();
}
