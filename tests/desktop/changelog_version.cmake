# The package's changelog must open with an entry for the project's version, by
# the package's maintainer: a version raised in CMakeLists.txt without a new
# changelog entry fails here.
#   cmake -DCHANGELOG=<file> -DVERSION=<x.y.z> -DMAINTAINER=<name <address>> -DPARSER=<dpkg-parsechangelog> -P changelog_version.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT PARSER OR NOT EXISTS "${PARSER}")
  message(FATAL_ERROR "dpkg-parsechangelog is missing: tools/install-deps installs it")
endif()
foreach(field Version Maintainer)
  execute_process(COMMAND ${PARSER} -l ${CHANGELOG} -S ${field}
    RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT error STREQUAL "")
    message(FATAL_ERROR "${CHANGELOG} does not parse:\n${error}")
  endif()
  set(${field} "${value}")
endforeach()
if(NOT Version STREQUAL VERSION)
  message(FATAL_ERROR "the changelog's newest entry is ${Version}; the project is ${VERSION}")
endif()
if(NOT Maintainer STREQUAL MAINTAINER)
  message(FATAL_ERROR "the changelog's newest entry is by \"${Maintainer}\"; the package names \"${MAINTAINER}\"")
endif()
