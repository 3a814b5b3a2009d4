# Installs a build folder under ROOT as the default installation and as each
# install component (the three Debian packages), and checks that every file
# lands where the desktop and man look for it, that each component holds
# exactly its own files, that the desktop entry, the description and the icons
# name one another consistently, and that the simulator comes only on request.
#   cmake -DBUILD_DIR=<dir> -DROOT=<dir> -DAPP_ID=<id> "-DICON_SIZES=<sizes separated by blanks>"
#         -DEXPECT_UPDATER=ON|OFF -P install_layout.cmake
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

# What each component installs, relative to the prefix.
macro(documents_of package)
  list(APPEND ${package}_files share/man/man1/${package}.1.gz share/doc/${package}/copyright
    share/doc/${package}/changelog.gz)
endmacro()
set(ktr06-flash_files bin/ktr06-flash)
documents_of(ktr06-flash)
set(ktr06-sim_files bin/ktr06-sim)
documents_of(ktr06-sim)
set(ktr06-updater_files
  bin/ktr06-updater
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg)
foreach(size ${ICON_SIZES})
  list(APPEND ktr06-updater_files share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
documents_of(ktr06-updater)

# check_installed(<where> <prefix> <expected paths>...): exactly these files.
function(check_installed where prefix)
  set(expected ${ARGN})
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
  foreach(path ${expected})
    if(NOT path IN_LIST installed)
      problem("missing from ${where}: ${path}")
    endif()
  endforeach()
  foreach(path ${installed})
    if(NOT path IN_LIST expected)
      problem("unexpected file in ${where}: ${path}")
    endif()
  endforeach()
  set(problems ${problems} PARENT_SCOPE)
endfunction()

# The default installation: the window (when built) and the command line, not
# the simulator.
set(components ktr06-flash ktr06-sim)
set(default_files ${ktr06-flash_files})
if(EXPECT_UPDATER)
  list(APPEND components ktr06-updater)
  list(APPEND default_files ${ktr06-updater_files})
endif()
set(usr ${ROOT}/default)
install_into(${usr})
check_installed("the default installation" ${usr} ${default_files})

# Each component alone, as its package holds it.
foreach(component ${components})
  install_into(${ROOT}/${component} --component ${component})
  check_installed("the ${component} component" ${ROOT}/${component} ${${component}_files})
endforeach()

# The desktop entry starts the installed program and names the installed icon;
# the description launches that entry.
if(EXPECT_UPDATER)
  set(desktop ${ROOT}/ktr06-updater)
  if(EXISTS ${desktop}/share/applications/${APP_ID}.desktop)
    file(STRINGS ${desktop}/share/applications/${APP_ID}.desktop entry)
    foreach(key_value "Exec=ktr06-updater" "Icon=${APP_ID}" "StartupWMClass=ktr06-updater")
      if(NOT key_value IN_LIST entry)
        problem("the desktop entry lacks ${key_value}")
      endif()
    endforeach()
  endif()
  if(EXISTS ${desktop}/share/metainfo/${APP_ID}.metainfo.xml)
    file(READ ${desktop}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
    foreach(text "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
                 "<binary>ktr06-updater</binary>")
      string(FIND "${metainfo}" "${text}" at)
      if(at EQUAL -1)
        problem("the description lacks ${text}")
      endif()
    endforeach()
  endif()
endif()

file(REMOVE_RECURSE ${ROOT})
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "installation faults:\n  ${problems}")
endif()
