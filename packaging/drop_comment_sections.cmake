# Run by CPack once the programs are installed into its staging folders and
# before the packages are made (CPACK_PRE_BUILD_SCRIPTS): removes from every
# ELF file the .comment section (the names and versions of the compilers that
# built each object), as Debian's own stripping does. The debugging symbols are
# split off afterwards, into the -dbgsym packages.
cmake_minimum_required(VERSION 3.20)
find_program(KTR_OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path ${staged})
  if(IS_SYMLINK ${path})
    continue()
  endif()
  file(READ ${path} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${KTR_OBJCOPY} --remove-section=.comment ${path}
      RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy --remove-section=.comment ${path}: ${error}")
    endif()
  endif()
endforeach()
