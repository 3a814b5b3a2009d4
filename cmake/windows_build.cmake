# What the Windows build (MinGW-w64, cmake/mingw-w64-x86_64.cmake) makes: the
# rooms that build without Qt, each system call in a *_win32.cpp file, and
# the programs the tests run under Wine; with the Qt kit of
# tools/build-qt-windows given as CMAKE_PREFIX_PATH, also the window
# (ktr06-updater.exe) and its test driver.
# CLI11 and nlohmann-json are header-only and taken from the build machine as
# they are (outside the target's roots); their folders are offered on their
# own, not as all of /usr/include, whose C library headers are not the target's.
find_package(CLI11 2.1 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_package(nlohmann_json 3.10 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(ktr_host_headers ${PROJECT_BINARY_DIR}/host-headers)
foreach(target_and_folder "CLI11::CLI11=CLI" "nlohmann_json::nlohmann_json=nlohmann")
  string(REPLACE "=" ";" fields "${target_and_folder}")
  list(GET fields 0 library)
  list(GET fields 1 folder)
  get_target_property(include_dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
  list(GET include_dirs 0 include_dir)
  file(MAKE_DIRECTORY ${ktr_host_headers})
  file(CREATE_LINK ${include_dir}/${folder} ${ktr_host_headers}/${folder} SYMBOLIC)
  set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ktr_host_headers})
endforeach()

# The programs side by side in the build folder: build/win64/ktr06-flash.exe.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(ktr_rooms core translations data serial net loader cli)
if(KTR_GUI)
  list(APPEND ktr_rooms ui app)
else()
  message(NOTICE "No Qt for Windows given (CMAKE_PREFIX_PATH=$(tools/build-qt-windows --prefix) after "
                 "tools/build-qt-windows): ktr06-updater.exe is left out")
endif()
foreach(room ${ktr_rooms})
  add_subdirectory(${room})
endforeach()
target_link_libraries(ktr_net PUBLIC ws2_32)

# The window driven by clicks under Wine (tests/windows/window_check.cpp):
# the real MainWindow of ktr_app, with the boxes answered by the tests.
if(KTR_GUI)
  add_executable(window-check tests/windows/window_check.cpp tests/windows/widget_geometry.cpp
    tests/simsupport/short_images.cpp)
  target_include_directories(window-check PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(window-check PRIVATE ktr_app ktr_warnings)
  ktr_import_window_plugins(window-check)
  # The window's words for the system's error codes, without a window
  # (tests/windows/error_words.cpp): it shows nothing, so it takes none of
  # Qt's plug-ins.
  add_executable(error-words tests/windows/error_words.cpp)
  target_link_libraries(error-words PRIVATE ktr_app ktr_warnings)
  qt_import_plugins(error-words NO_DEFAULT)
endif()

# The serial and sockets layers, driven against the simulator by the Wine tests.
add_executable(link-check tests/windows/link_check.cpp)
target_link_libraries(link-check PRIVATE ktr_cli ktr_loader ktr_serial ktr_net ktr_message_table ktr_warnings)

# What ships is signed when the build is given a certificate
# (tools/sign-windows: KTR_SIGN_CERT, KTR_SIGN_KEY and the rest), checked at
# every build: a build given one signs what an earlier build left unsigned,
# and one without it unsigns nothing it signed.
set(KTR_SIGN_TOOL ${PROJECT_SOURCE_DIR}/tools/sign-windows)
set(ktr_signing_identity ${PROJECT_BINARY_DIR}/signing-identity)
add_custom_target(ktr_signing_identity
  COMMAND ${KTR_SIGN_TOOL} --identity ${ktr_signing_identity}
  BYPRODUCTS ${ktr_signing_identity}
  VERBATIM)

# ktr06-flash-<version>-win64.zip: the executable, the README for Windows and
# the copyright file (tools/package-windows makes it alone, tools/package
# beside the Debian packages).
if(TARGET ktr06-flash)
  set(ktr_zip ${PROJECT_BINARY_DIR}/ktr06-flash-${PROJECT_VERSION}-win64.zip)
  add_custom_command(OUTPUT ${ktr_zip}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:ktr06-flash> -DREADME=${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt
            -DCOPYRIGHT=${PROJECT_SOURCE_DIR}/packaging/copyright -DSIGN_TOOL=${KTR_SIGN_TOOL}
            -DSTAGE=${PROJECT_BINARY_DIR}/zip-stage -DZIP=${ktr_zip} -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
    DEPENDS ktr06-flash ${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt ${PROJECT_SOURCE_DIR}/packaging/copyright
            ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake ${KTR_SIGN_TOOL} ${ktr_signing_identity}
    VERBATIM)
  add_custom_target(ktr06-flash-zip DEPENDS ${ktr_zip})
endif()

# The installer, when the window is built and makensis is there.
include(${PROJECT_SOURCE_DIR}/cmake/windows_installer.cmake)
