# The Debian package, made by `cpack -G DEB` in a Release build folder
# (tools/package makes it with Debian's build flags). It holds
# the default installation under /usr; the simulator stays out of it.
set(KTR_PACKAGE_MAINTAINER "Velquarin <desenvolvimento@velquarin.com.br>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ktr06-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velquarin)
set(CPACK_PACKAGE_CONTACT ${KTR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KTR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the window's look needs these fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "firmware updater for KTR06 fuel-station controller boards
A desktop program with which a technician links the computer to a KTR06
board over a serial port or TCP, reads the firmware versions held in the
board's two program banks, erases a bank and writes into it the firmware
image the program carries, in bursts the board acknowledges.")

include(CPack)
