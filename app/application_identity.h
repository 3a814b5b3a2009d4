#pragma once
// The names the desktop knows the program by: the application and
// organisation names (window class, settings file), the desktop entry and the icon.
class QIcon;
class QString;

namespace ApplicationIdentity {

// The application name: the window class and the settings file's name. No
// blanks: desktops match it against the desktop entry's StartupWMClass.
QString applicationName();
QString organizationName();
// The desktop entry's name without ".desktop".
QString desktopFileName();

// Sets the three names and the program's icon on the running application.
void apply();
// Sets the three names only; the icon follows with setIcon.
void applyNames();
void setIcon(const QIcon& icon);

} // namespace ApplicationIdentity
