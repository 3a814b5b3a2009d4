# ktr06-updater-<version>-setup.exe: the Windows installer (NSIS, Debian's
# nsis package), holding the window, ktr06-flash.exe and the Windows README.
# Built with the rest of the Windows build when makensis is there
# and the window is built (it needs the Qt kit: tools/build-qt-windows).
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
set(ktr_installer_stage ${PROJECT_BINARY_DIR}/installer-stage)
# The programs without their symbols (whatever the build type: half of
# ktr06-flash.exe's size in Release is debugging data no user needs), the
# README with Windows line endings, as Notepad shows it.
add_custom_command(OUTPUT ${ktr_installer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ktr_installer_stage}
  COMMAND ${CMAKE_STRIP} -o ${ktr_installer_stage}/ktr06-updater.exe $<TARGET_FILE:ktr06-updater>
  COMMAND ${CMAKE_STRIP} -o ${ktr_installer_stage}/ktr06-flash.exe $<TARGET_FILE:ktr06-flash>
  COMMAND ${CMAKE_COMMAND} -DIN=${ktr_windows_readme} -DOUT=${ktr_installer_stage}/LEIA-ME.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_text_file.cmake
  COMMAND ${KTR_MAKENSIS} -V2 -WX
          -DVERSION=${PROJECT_VERSION}
          -DUPDATER_EXE=${ktr_installer_stage}/ktr06-updater.exe
          -DFLASH_EXE=${ktr_installer_stage}/ktr06-flash.exe
          -DREADME=${ktr_installer_stage}/LEIA-ME.txt
          -DICON=${PROJECT_SOURCE_DIR}/data/icons/ktr06-updater.ico
          -DOUTFILE=${ktr_installer}
          ${ktr_installer_script}
  DEPENDS ktr06-updater ktr06-flash ${ktr_installer_script} ${ktr_windows_readme}
          ${PROJECT_SOURCE_DIR}/data/icons/ktr06-updater.ico
          ${PROJECT_SOURCE_DIR}/cmake/windows_text_file.cmake
  VERBATIM)
add_custom_target(ktr06-updater-installer ALL DEPENDS ${ktr_installer})
