# Makes the Windows installer (cmake -P): the programs stripped of their
# symbols and signed (tools/sign-windows, which signs only when given a
# certificate) into STAGE, the README with Windows line endings, makensis,
# then the installer itself signed. INPUTS is the file the Windows build
# writes with what it packs (installer-inputs.cmake); STAGE (a folder) and
# OUTFILE say where, so that a test can pack the build's programs elsewhere.
include(${INPUTS})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${failed}): ${command}")
  endif()
endfunction()

# The programs without their symbols (whatever the build type: half of
# ktr06-flash.exe's size in Release is debugging data no user needs), signed
# before the installer holds them: what it installs is what was signed.
run(${STRIP} -o ${STAGE}/ktr06-updater.exe ${UPDATER_EXE})
run(${STRIP} -o ${STAGE}/ktr06-flash.exe ${FLASH_EXE})
run(${SIGN_TOOL} ${STAGE}/ktr06-updater.exe ${STAGE}/ktr06-flash.exe)
run(${CMAKE_COMMAND} -DIN=${README} -DOUT=${STAGE}/LEIA-ME.txt -P ${TEXT_FILE_SCRIPT})
# The uninstaller is signed as makensis writes it (SIGN_TOOL, in the script).
run(${MAKENSIS} -V2 -WX
    -DVERSION=${VERSION}
    -DUPDATER_EXE=${STAGE}/ktr06-updater.exe
    -DFLASH_EXE=${STAGE}/ktr06-flash.exe
    -DREADME=${STAGE}/LEIA-ME.txt
    -DICON=${ICON}
    -DSIGN_TOOL=${SIGN_TOOL}
    -DOUTFILE=${OUTFILE}
    ${SCRIPT})
run(${SIGN_TOOL} ${OUTFILE})
