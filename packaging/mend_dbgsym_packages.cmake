# Run by CPack after it made the packages and before it copies them to the
# build folder (CPACK_POST_BUILD_SCRIPTS): puts each -dbgsym package in the form
# Debian's own have. CMake 3.25 writes the package's md5sums with the absolute
# path of its staging folder (so dpkg --verify and debsums check nothing), leaves
# the split symbols executable, and gives the package no documents; Debian's
# dbgsym packages point their documents' folder at the package they belong to.
cmake_minimum_required(VERSION 3.20)
find_program(KTR_DPKG_DEB dpkg-deb REQUIRED)

foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${KTR_DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(STRINGS ${tree}/DEBIAN/control name REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.+)-dbgsym$" "\\1" owner "${name}")
  if(owner STREQUAL name OR owner STREQUAL "")
    message(FATAL_ERROR "${package}: no \"Package: <name>-dbgsym\" in its control file")
  endif()
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${owner}-dbgsym SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT files)
  set(sums "")
  foreach(path ${files})
    if(IS_SYMLINK ${tree}/${path})
      continue()
    endif()
    file(CHMOD ${tree}/${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 ${tree}/${path} sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
  file(CHMOD ${tree}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # Every file dates from the changelog's entry, as in the other packages.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${tree} -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND ${KTR_DPKG_DEB} --root-owner-group --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
