# ktr06-updater-<version>-setup.exe: the Windows installer (NSIS, Debian's
# nsis package), holding the window, ktr06-flash.exe and the Windows README.
# Built with the rest of the Windows build when makensis is there
# and the window is built (it needs the Qt kit: tools/build-qt-windows).
# Everything it holds, and the installer itself, is signed when the build is
# given a certificate (tools/sign-windows).
find_program(KTR_MAKENSIS makensis)
if(NOT KTR_MAKENSIS OR NOT TARGET ktr06-updater OR NOT TARGET ktr06-flash)
  if(NOT KTR_MAKENSIS)
    message(NOTICE "makensis not found: no Windows installer (apt-get install nsis)")
  endif()
  return()
endif()

set(ktr_installer ${PROJECT_BINARY_DIR}/ktr06-updater-${PROJECT_VERSION}-setup.exe)
set(ktr_installer_script ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi)
set(ktr_windows_readme ${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt)
set(ktr_installer_inputs ${PROJECT_BINARY_DIR}/installer-inputs.cmake)
# What the installer packs, for cmake/windows_installer_pack.cmake: the
# build's step and the tests that pack the same programs elsewhere.
file(GENERATE OUTPUT ${ktr_installer_inputs} CONTENT "set(VERSION [[${PROJECT_VERSION}]])
set(STRIP [[${CMAKE_STRIP}]])
set(MAKENSIS [[${KTR_MAKENSIS}]])
set(SIGN_TOOL [[${KTR_SIGN_TOOL}]])
set(UPDATER_EXE [[$<TARGET_FILE:ktr06-updater>]])
set(FLASH_EXE [[$<TARGET_FILE:ktr06-flash>]])
set(README [[${ktr_windows_readme}]])
set(ICON [[${PROJECT_SOURCE_DIR}/data/icons/ktr06-updater.ico]])
set(SCRIPT [[${ktr_installer_script}]])
set(TEXT_FILE_SCRIPT [[${PROJECT_SOURCE_DIR}/cmake/windows_text_file.cmake]])
")
add_custom_command(OUTPUT ${ktr_installer}
  COMMAND ${CMAKE_COMMAND} -DINPUTS=${ktr_installer_inputs} -DSTAGE=${PROJECT_BINARY_DIR}/installer-stage
          -DOUTFILE=${ktr_installer} -P ${PROJECT_SOURCE_DIR}/cmake/windows_installer_pack.cmake
  DEPENDS ktr06-updater ktr06-flash ${ktr_installer_script} ${ktr_windows_readme}
          ${PROJECT_SOURCE_DIR}/data/icons/ktr06-updater.ico
          ${PROJECT_SOURCE_DIR}/cmake/windows_text_file.cmake
          ${PROJECT_SOURCE_DIR}/cmake/windows_installer_pack.cmake
          ${ktr_installer_inputs} ${KTR_SIGN_TOOL} ${ktr_signing_identity}
  VERBATIM)
add_custom_target(ktr06-updater-installer ALL DEPENDS ${ktr_installer})
