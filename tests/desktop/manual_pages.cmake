# Lints every manual page the build made, as man shows it on a terminal (groff
# with the UTF-8 input filter, tables, warnings on): any remark fails, so a
# page whose table lost its column separators ("table wider than line width",
# "can't break line") fails here. The command line's page must also show its
# JSON table's columns side by side.
#   cmake -DGROFF=<groff> -DPAGES=<folder of built pages> "-DEXPECT=<pages separated by blanks>"
#         -P manual_pages.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT GROFF OR NOT EXISTS "${GROFF}")
  message(FATAL_ERROR "groff is missing: tools/install-deps installs groff-base")
endif()
separate_arguments(EXPECT UNIX_COMMAND "${EXPECT}")
set(problems)
file(GLOB pages ${PAGES}/*.1)
foreach(name ${EXPECT})
  if(NOT EXISTS ${PAGES}/${name})
    list(APPEND problems "${name} was not built: build the project first")
  endif()
endforeach()

foreach(page ${pages})
  get_filename_component(name ${page} NAME)
  execute_process(COMMAND ${GROFF} -K utf-8 -t -man -Tutf8 -ww -z ${page}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    list(APPEND problems "groff has remarks on ${name} (exit ${result}):\n${out}")
  endif()
endforeach()

# The table as a reader sees it: the heading's three columns apart, and an
# event whose fields are one word.
if(EXISTS ${PAGES}/ktr06-flash.1)
  execute_process(COMMAND ${GROFF} -K utf-8 -t -man -Tutf8 -P-cbou ${PAGES}/ktr06-flash.1
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  foreach(row "event +fields +meaning" "erased +bank +The board reported the bank erased")
    if(NOT text MATCHES "\n +${row}")
      list(APPEND problems "ktr06-flash.1 shows no JSON table row \"${row}\"")
    endif()
  endforeach()
endif()

if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH pages count)
message("${count} manual pages lint clean")
