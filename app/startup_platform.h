#pragma once
// The window's platform calls at start: what --help says of the system the
// window opens on, where the answers given before the window reach the
// user, and the heap's free pages handed back once the window is up.
#include <string>

namespace StartupPlatform {

// The help's paragraph on where the window opens and what to use without
// one, worded for this system: a source text of context "Startup", which the
// caller translates.
const char* whereTheWindowOpens();

// Shows what is answered before the window (--help, --version, a missing
// display): standard output's and standard error's text, UTF-8. On Linux
// the standard streams. A Windows program of the GUI subsystem started from
// a console has no standard streams of its own: it writes to the console of
// the program that started it, and started from Explorer (no console at
// all), shows the text in a box.
void tellBeforeWindow(const std::string& standardOutput, const std::string& standardError);

// Hands the pages the heap holds free back to the system: for the end of
// start-up, when the banner's decoder and the icon's conversion for the
// window system have let their buffers go.
void returnFreedMemory();

} // namespace StartupPlatform
