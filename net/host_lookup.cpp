// Host names are looked up off the event loop's thread: the resolver may take seconds
// (a DNS server that does not answer), and the window or the command line must
// stay alive meanwhile.
#include "net/socket_platform.h"

#include "core/event_loop.h"

#include <thread>
#include <utility>

void lookUpHost(const std::string& name, LookupDone done)
{
    // The event loop lives for the rest of the process, so the worker can
    // always hand its result over, however late it comes.
    std::thread([name, done = std::move(done)]() mutable {
        std::uint32_t address = 0;
        const int code = resolveIpv4(name, address);
        eventLoop().post([done = std::move(done), code, address] { done(code, address); });
    }).detach();
}
