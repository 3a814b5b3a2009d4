# Makes the Windows zip of ktr06-flash (cmake -P, from the Windows build):
# the executable, signed when the build is given a certificate (SIGN_TOOL,
# tools/sign-windows), the README and the copyright file as text files with
# Windows line endings. Variables: EXE, README, COPYRIGHT, SIGN_TOOL, STAGE
# (an empty folder), ZIP.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${EXE} DESTINATION ${STAGE})
get_filename_component(exe_name ${EXE} NAME)
execute_process(COMMAND ${SIGN_TOOL} ${STAGE}/${exe_name} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not sign ${STAGE}/${exe_name}")
endif()
foreach(pair "README.txt=${README}" "COPYRIGHT.txt=${COPYRIGHT}")
  string(REPLACE "=" ";" fields "${pair}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${STAGE}/${name} "${text}")
endforeach()
file(REMOVE ${ZIP})
# Every file with one fixed time, so the same sources give the same zip.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC"
          ${exe_name} README.txt COPYRIGHT.txt
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not make ${ZIP}")
endif()
