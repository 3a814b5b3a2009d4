#pragma once
// The window's one platform call at start: the heap's free pages handed back
// once the window is up.
namespace StartupPlatform {

// Hands the pages the heap holds free back to the system: for the end of
// start-up, when the banner's decoder and the icon's conversion for the
// window system have let their buffers go.
void returnFreedMemory();

} // namespace StartupPlatform
