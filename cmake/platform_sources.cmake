# One rule for the platform files of every room: a room's calls into the
# operating system live in files named <name>_<system>.cpp, where <system> is
# posix (Linux) or win32 (Windows); a build takes every such file of the
# system it builds for and none of the other's. The rest of a room is
# portable and names no system.

# The system whose platform files are built.
if(WIN32)
  set(KTR_PLATFORM win32)
else()
  set(KTR_PLATFORM posix)
endif()

# ktr_add_platform_sources(TARGET)
#   Adds every <name>_${KTR_PLATFORM}.cpp of the calling folder to TARGET.
function(ktr_add_platform_sources target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_${KTR_PLATFORM}.cpp)
  if(NOT sources)
    message(FATAL_ERROR "ktr_add_platform_sources(${target}): no *_${KTR_PLATFORM}.cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  target_sources(${target} PRIVATE ${sources})
endfunction()

# ktr_portable_sources(VARIABLE)
#   Sets VARIABLE to the calling folder's *.cpp files that are no platform
#   file of either system, for the rooms that take all of their files.
function(ktr_portable_sources variable)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(posix|win32)\\.cpp$")
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
