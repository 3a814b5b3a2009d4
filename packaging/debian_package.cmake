# The Debian packages, made by `cpack -G DEB` in a build folder (tools/package
# builds it the way Debian builds: build type None, dpkg-buildflags). One
# package per install component, each with a -dbgsym package beside it:
#   ktr06-flash    the command line; no Qt, no window toolkit (its Depends
#                  are the C and C++ runtimes), so a station PC or a job
#                  server installs it alone
#   ktr06-updater  the window and its desktop files (only with KTR_GUI)
#   ktr06-sim      the board simulator, for demonstrations and training
set(KTR_PACKAGE_MAINTAINER "Velquarin <desenvolvimento@velquarin.com.br>"
  CACHE STRING "Maintainer named in the Debian packages")

set(CPACK_GENERATOR DEB)
# The source the three packages are built from.
set(CPACK_PACKAGE_NAME ktr06-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velquarin)
set(CPACK_PACKAGE_CONTACT ${KTR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ktr06-flash ktr06-sim)
if(KTR_GUI)
  list(PREPEND CPACK_COMPONENTS_ALL ktr06-updater)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KTR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE ktr06-updater)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries each program links come from dpkg-shlibdeps, per package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The debugging symbols go to <package>-dbgsym (found by build id under
# /usr/lib/debug); the programs are installed stripped of them. So that CPack
# finds them, the build must not strip: no CPACK_STRIP_FILES.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Debian's own stripping also drops .comment (the compilers' names and versions).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/drop_comment_sections.cmake)
# CPack's -dbgsym packages need mending before they are sound ones.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/mend_dbgsym_packages.cmake)

set(CPACK_DEBIAN_KTR06-FLASH_PACKAGE_NAME ktr06-flash)
# The manual page shows many boards at once with GNU parallel.
set(CPACK_DEBIAN_KTR06-FLASH_PACKAGE_SUGGESTS "parallel, ktr06-sim")
set(CPACK_DEBIAN_KTR06-FLASH_DESCRIPTION "write firmware into KTR06 controller boards from a terminal
ktr06-flash links to one KTR06 fuel-station controller board over a serial
port or TCP, reads the firmware versions held in the board's two program
banks, erases a bank and writes into it the firmware image the program
carries (or a checked Intel HEX file), in bursts the board acknowledges.
It reports progress on the terminal or as JSON lines, keeps a session log
and ends with an exit status per outcome, for scripts and fleet jobs.
.
It needs no display and no window toolkit (no Qt at all),
so a station PC or a job server installs this package alone. The window,
in Portuguese, is in the ktr06-updater package.")

set(CPACK_DEBIAN_KTR06-UPDATER_PACKAGE_NAME ktr06-updater)
# The window draws with these fonts; without them Qt falls back silently.
# Qt's own texts in the window (a text box's context menu, standard buttons)
# come in Portuguese from qtbase_pt_BR.qm, in qt6-translations-l10n.
set(CPACK_DEBIAN_KTR06-UPDATER_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_KTR06-UPDATER_PACKAGE_SUGGESTS "ktr06-flash, ktr06-sim")
set(CPACK_DEBIAN_KTR06-UPDATER_DESCRIPTION "firmware updater for KTR06 fuel-station controller boards
A desktop program with which a technician links the computer to a KTR06
board over a serial port or TCP, reads the firmware versions held in the
board's two program banks, erases a bank and writes into it the firmware
image the program carries, in bursts the board acknowledges.
.
The window is in Portuguese. The same work from a terminal, a script or a
fleet job, without a display, is done by ktr06-flash, in its own package.")

set(CPACK_DEBIAN_KTR06-SIM_PACKAGE_NAME ktr06-sim)
set(CPACK_DEBIAN_KTR06-SIM_DESCRIPTION "simulated KTR06 board for demonstrations and training
ktr06-sim plays a KTR06 fuel-station controller board running its loader,
on a pseudo-terminal and on TCP at 127.0.0.1, so that ktr06-updater and
ktr06-flash can be shown and practised without a board. It checks every
record it receives, keeps each bank's content, and can misbehave the way
a real line or board does: lost, late or wrong replies, line noise, a
hang-up, a silent board, an old loader, a paced serial line.")

include(CPack)
