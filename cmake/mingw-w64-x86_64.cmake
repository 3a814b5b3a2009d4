# Cross-building for 64-bit Windows on Debian with MinGW-w64:
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers: the win32 thread model has no std::thread. Everything
# is linked statically, so ktr06-flash.exe imports only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ktr_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ktr_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ktr_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${ktr_mingw_prefix}-windres)
set(CMAKE_ASM_COMPILER ${ktr_mingw_prefix}-gcc-posix)

# Headers, libraries and packages of the target come from the MinGW sysroot
# and from the folders given in CMAKE_PREFIX_PATH (the Qt kit that
# tools/build-qt-windows makes), never from the build machine: a find that
# fell back on /usr/include would hand glibc's headers to Windows units. The
# header-only libraries the command line uses (CLI11, nlohmann-json) are
# looked up on the build machine by name (cmake/windows_build.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${ktr_mingw_prefix} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A Qt for Windows runs the build machine's moc, rcc, uic and lrelease.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# No libgcc, libstdc++ or winpthread DLL beside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine for the tests.
find_program(KTR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KTR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KTR_WINE})
endif()
