; The Windows installer: the window, ktr06-flash.exe, the Windows README and
; the licence, for the user who runs it (no administrator rights asked), with a
; Start-menu shortcut, an uninstaller and an entry in "Apps & features".
;
; Built by the Windows build (target ktr06-updater-installer), which defines:
;   VERSION        the updater's version, e.g. 1.4.0
;   UPDATER_EXE    ktr06-updater.exe to ship
;   FLASH_EXE      ktr06-flash.exe to ship
;   README         the Windows README (Portuguese and English), shipped as LEIA-ME.txt
;   LICENCE        the licence, shipped as LICENCA.txt
;   ICON           the program's .ico
;   OUTFILE        where the installer is written
; Run it with /S for a silent install (and the uninstaller with /S for a silent
; removal); /D=<folder>, last on the command line, installs elsewhere.

Unicode true
; A 64-bit installer for a 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "KTR06 Updater"
!define PUBLISHER "Velquarin"
; The key that names the program in "Apps & features", for this user only.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\br.com.velquarin.KTR06Updater"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; A per-user install: the user's own program folder and registry, no UAC prompt.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\ktr06-updater.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\LEIA-ME.txt"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Portuguese first: the technicians who use it read Portuguese; English for
; the rest. The installer follows the system's language.
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=ktr06-updater.exe" "${UPDATER_EXE}"
  File "/oname=ktr06-flash.exe" "${FLASH_EXE}"
  File "/oname=LEIA-ME.txt" "${README}"
  File "/oname=LICENCA.txt" "${LICENCE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ktr06-updater.exe" "" "$INSTDIR\ktr06-updater.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ktr06-updater.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\ktr06-updater.exe"
  Delete "$INSTDIR\ktr06-flash.exe"
  Delete "$INSTDIR\LEIA-ME.txt"
  Delete "$INSTDIR\LICENCA.txt"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The window's remembered port and addresses go with it.
  DeleteRegKey HKCU "Software\${PUBLISHER}\ktr06-updater"
  DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"
  ; Last, so that a folder gone means the rest is gone too. Only an empty
  ; folder goes: whatever the user put there stays.
  RMDir "$INSTDIR"
SectionEnd
