# Installs a build folder twice under ROOT, as the default installation and
# with the simulator's component, and checks that every file lands where the
# desktop looks for it, that the desktop entry, the description and the icons
# name one another consistently, and that the simulator comes only on request.
#   cmake -DBUILD_DIR=<dir> -DROOT=<dir> -DAPP_ID=<id> "-DICON_SIZES=<sizes separated by blanks>"
#         -DEXPECT_FLASH=ON|OFF -P install_layout.cmake
cmake_minimum_required(VERSION 3.20)
separate_arguments(ICON_SIZES UNIX_COMMAND "${ICON_SIZES}")
set(problems)
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

function(install_into prefix)
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed:\n${out}")
  endif()
endfunction()

# The default installation.
set(usr ${ROOT}/default)
install_into(${usr})
set(expected
  bin/ktr06-updater
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/ktr06-updater.1.gz
  share/doc/ktr06-updater/copyright
  share/doc/ktr06-updater/changelog.gz)
foreach(size ${ICON_SIZES})
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
set(allowed ${expected})
if(EXPECT_FLASH)
  list(APPEND expected bin/ktr06-flash)
  # The front end's manual page comes with it.
  list(APPEND allowed bin/ktr06-flash share/man/man1/ktr06-flash.1.gz)
endif()
foreach(path ${expected})
  if(NOT EXISTS ${usr}/${path})
    problem("missing from the default installation: ${path}")
  endif()
endforeach()
foreach(path bin/ktr06-sim share/man/man1/ktr06-sim.1.gz)
  if(EXISTS ${usr}/${path})
    problem("the default installation holds ${path}, which only the ktr06-sim component should bring")
  endif()
endforeach()

# Every file installed is one the lists above name: nothing stray.
file(GLOB_RECURSE installed RELATIVE ${usr} ${usr}/*)
foreach(path ${installed})
  if(NOT path IN_LIST allowed)
    problem("unexpected file in the default installation: ${path}")
  endif()
endforeach()

# The desktop entry starts the installed program and names the installed icon;
# the description launches that entry.
if(EXISTS ${usr}/share/applications/${APP_ID}.desktop)
  file(STRINGS ${usr}/share/applications/${APP_ID}.desktop entry)
  foreach(key_value "Exec=ktr06-updater" "Icon=${APP_ID}" "StartupWMClass=ktr06-updater")
    if(NOT key_value IN_LIST entry)
      problem("the desktop entry lacks ${key_value}")
    endif()
  endforeach()
endif()
if(EXISTS ${usr}/share/metainfo/${APP_ID}.metainfo.xml)
  file(READ ${usr}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
  foreach(text "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
               "<binary>ktr06-updater</binary>")
    string(FIND "${metainfo}" "${text}" at)
    if(at EQUAL -1)
      problem("the description lacks ${text}")
    endif()
  endforeach()
endif()

# The simulator's component brings the simulator and its manual page.
set(sim ${ROOT}/simulator)
install_into(${sim} --component ktr06-sim)
file(GLOB_RECURSE installed RELATIVE ${sim} ${sim}/*)
list(SORT installed)
if(NOT installed STREQUAL "bin/ktr06-sim;share/man/man1/ktr06-sim.1.gz")
  problem("the ktr06-sim component installs [${installed}], not the simulator and its manual page")
endif()

file(REMOVE_RECURSE ${ROOT})
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "installation faults:\n  ${problems}")
endif()
