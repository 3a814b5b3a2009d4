# What the Windows build (MinGW-w64, cmake/mingw-w64-x86_64.cmake) makes: the
# parts of the loader, the serial and network layers and the console that
# build without Qt, each system call in a *_win32.cpp file, and the programs
# the tests run under Wine.
add_library(ktr_warnings INTERFACE)
target_compile_options(ktr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${KTR_WERROR}>:-Werror>)

add_library(ktr_win32_links STATIC
  loader/command_frames.cpp
  loader/replies.cpp
  loader/reply_framer.cpp
  serial/serial_platform_win32.cpp
  serial/port_discovery_win32.cpp
  net/socket_platform_win32.cpp
  cli/console_platform_win32.cpp)
target_include_directories(ktr_win32_links PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ktr_win32_links PUBLIC ws2_32 PRIVATE ktr_warnings)

add_executable(link-check tests/windows/link_check.cpp)
target_link_libraries(link-check PRIVATE ktr_win32_links ktr_warnings)

# ktr06-flash-<version>-win64.zip: the executable, the README and the licence
# (tools/package makes it beside the Debian packages).
if(TARGET ktr06-flash)
  set(ktr_zip ${PROJECT_BINARY_DIR}/ktr06-flash-${PROJECT_VERSION}-win64.zip)
  add_custom_command(OUTPUT ${ktr_zip}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:ktr06-flash> -DREADME=${PROJECT_SOURCE_DIR}/README.md
            -DLICENCE=${PROJECT_SOURCE_DIR}/packaging/copyright -DSTAGE=${PROJECT_BINARY_DIR}/zip-stage
            -DZIP=${ktr_zip} -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
    DEPENDS ktr06-flash ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
            ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
    VERBATIM)
  add_custom_target(ktr06-flash-zip DEPENDS ${ktr_zip})
endif()
