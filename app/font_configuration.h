#pragma once
// The window's one platform call at start: the system's font configuration
// read ahead of Qt's font database, from the start-up thread.
namespace FontConfiguration {

// Reads the font configuration (every configuration file and the font cache)
// as the font database's first use would, so that it is ready by the time the
// window first measures a text. Takes a few milliseconds; safe from any thread
// and before the application object exists. Does nothing where Qt does not use
// fontconfig.
void readAhead();

} // namespace FontConfiguration
