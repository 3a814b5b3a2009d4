#pragma once
// How the window hosts the Qt-free core (loader, serial port, TCP client):
// the core's event loop runs on Qt's, so a wait for the board processes the
// window's events as they come (the window stays responsive during a write)
// and the serial port's and the sockets' notifications reach the window from
// Qt's loop. (The core's texts go through Qt's translator once
// translations::install has run.)
namespace CoreHosting {

// Installs the loop; later calls change nothing. Needs the application object.
void hostOnQt();

} // namespace CoreHosting
