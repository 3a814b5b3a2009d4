// The window's start on Linux: the help names the display variables, answers
// go to the standard streams, and the C library's heap gives back its free
// pages (measured with bench/run startup: after the first paint, about half
// a megabyte less resident).
#include "app/startup_platform.h"

#include "core/translation.h"

#include <malloc.h>

#include <cstdio>

namespace StartupPlatform {

const char* whereTheWindowOpens()
{
    return QT_TRANSLATE_NOOP("Startup", "The window needs a graphical display (DISPLAY or WAYLAND_DISPLAY). From a\n"
                                        "terminal, a script or a fleet job, use ktr06-flash (ktr06-flash --help).\n");
}

void tellBeforeWindow(const std::string& standardOutput, const std::string& standardError)
{
    std::fputs(standardOutput.c_str(), stdout);
    std::fputs(standardError.c_str(), stderr);
}

void returnFreedMemory()
{
    // Large buffers freed in the middle of the heap (the icon's pictures
    // converted for the window system, the banner decoder's work area) stay
    // resident until the heap's top is freed, which at start it never is.
    ::malloc_trim(0);
}

} // namespace StartupPlatform
