#pragma once
// The window's platform calls at start: the font configuration read ahead of
// Qt, one heap for every thread, and the heap's free pages handed back.
namespace StartupPlatform {

// Reads the system's font configuration (every configuration file and the
// font cache) as the font database's first use would, so that it is ready by
// the time the window first measures a text. Takes a few milliseconds; safe
// from any thread and before the application object exists. Does nothing
// where Qt does not use fontconfig.
void readFontConfiguration();

// Hands the pages the heap holds free back to the system: for the end of
// start-up, when its decoders and converters have let their buffers go.
void returnFreedMemory();

// Makes every thread allocate from the main heap. Call it first in main(),
// before any thread starts.
void shareOneHeap();

} // namespace StartupPlatform
