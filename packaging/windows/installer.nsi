; The Windows installer: the window, ktr06-flash.exe and the Windows README,
; for the user who runs it (no administrator rights asked), with a Start-menu
; shortcut, an uninstaller and an entry in "Apps & features", all under the
; name the window itself shows.
;
; Built by the Windows build (target ktr06-updater-installer), which defines:
;   VERSION        the updater's version, e.g. 1.4.0
;   UPDATER_EXE    ktr06-updater.exe to ship
;   FLASH_EXE      ktr06-flash.exe to ship
;   README         the Windows README (Portuguese and English), shipped as LEIA-ME.txt
;   ICON           the program's .ico
;   SIGN_TOOL      tools/sign-windows, which signs the uninstaller as it is
;                  written when the build is given a certificate
;   OUTFILE        where the installer is written
; Run it with /S for a silent install (and the uninstaller with /S for a silent
; removal); /D=<folder>, last on the command line, installs elsewhere.
;
; It never reports an install it did not make. Windows will not let a running
; program's file be replaced, so a copy of the folder that is running (the
; window, or ktr06-flash.exe in a console) is looked for before anything is
; written: the installer asks for it to be closed (Retry/Cancel), and a silent
; install leaves everything as it was and exits with code 3. A file that
; cannot be written for another reason stops the install there (exit code 2)
; instead of being skipped. Every run writes its outcome, one line in UTF-16
; (what Notepad, "type" and PowerShell read), to %TEMP%\ktr06-updater-setup.log:
; a program without a console has no standard error a silent caller could
; read. The uninstaller does the same.

Unicode true
; A 64-bit installer for a 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

; The window's own title begins with this name: one name in the Start menu,
; "Apps & features", the installer and the window.
!define PRODUCT "Atualizador KTR06"
!define PUBLISHER "Velquarin"
; The key that names the program in "Apps & features", for this user only.
; Kept from the first installers, so that an update replaces their entry.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\br.com.velquarin.KTR06Updater"
; Where the first installers put the shortcut, under their English name.
!define OLD_SHORTCUT "$SMPROGRAMS\KTR06 Updater.lnk"
!define OUTCOME_LOG "$TEMP\ktr06-updater-setup.log"
; The exit code of a run that changed nothing because a copy is running
; (NSIS's own: 1 cancelled by the user, 2 stopped by the installer).
!define EXIT_RUNNING_COPY 3
; The exit code of an uninstall that left a file it could not delete.
!define EXIT_FILE_LEFT 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PUBLISHER}"
; A per-user install: the user's own program folder and registry, no UAC prompt.
RequestExecutionLevel user
; An earlier install's folder wins (its uninstall entry says where it is).
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
; A file that cannot be written stops the install: never skipped.
AllowSkipFiles off

; makensis makes the uninstaller as it builds the installer, which carries
; it: signed as it is made, like the programs it removes (the installer
; itself is signed once makensis has written it).
!uninstfinalize '"${SIGN_TOOL}" "%1"' = 0

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador do ${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\ktr06-updater.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(StartWindow)"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\LEIA-ME.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

; No licence page: no licence has been granted for the program yet.
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; No language picker: the installer follows Windows' display language, and
; Portuguese, the first, is taken for every language but English.
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "English"

LangString StartWindow ${LANG_PORTUGUESEBR} "Abrir o ${PRODUCT}"
LangString StartWindow ${LANG_ENGLISH} "Open ${PRODUCT}"
; $R0 is the running file's full path.
LangString WindowRunning ${LANG_PORTUGUESEBR} "O ${PRODUCT} está aberto ($R0)."
LangString WindowRunning ${LANG_ENGLISH} "${PRODUCT} is open ($R0)."
LangString CloseWindow ${LANG_PORTUGUESEBR} "Feche o ${PRODUCT} e clique em Repetir."
LangString CloseWindow ${LANG_ENGLISH} "Close ${PRODUCT} and click Retry."
LangString FlashRunning ${LANG_PORTUGUESEBR} "O ktr06-flash.exe está em execução ($R0)."
LangString FlashRunning ${LANG_ENGLISH} "ktr06-flash.exe is running ($R0)."
LangString CloseFlash ${LANG_PORTUGUESEBR} "Feche o ktr06-flash.exe (e a janela do Prompt de Comando em que ele roda) e clique em Repetir."
LangString CloseFlash ${LANG_ENGLISH} "Close ktr06-flash.exe (and the Command Prompt window it runs in) and click Retry."
; $R1 is WindowRunning or FlashRunning.
LangString NotInstalled ${LANG_PORTUGUESEBR} "${PRODUCT} ${VERSION} não foi instalado em $INSTDIR: $R1 Nada foi alterado. Feche o programa e rode o instalador de novo."
LangString NotInstalled ${LANG_ENGLISH} "${PRODUCT} ${VERSION} was not installed in $INSTDIR: $R1 Nothing was changed. Close the program and run the installer again."
LangString NotComplete ${LANG_PORTUGUESEBR} "${PRODUCT} ${VERSION} não foi instalado por completo em $INSTDIR: um arquivo não pôde ser gravado. Rode o instalador de novo."
LangString NotComplete ${LANG_ENGLISH} "${PRODUCT} ${VERSION} was not installed completely in $INSTDIR: a file could not be written. Run the installer again."
LangString Installed ${LANG_PORTUGUESEBR} "${PRODUCT} ${VERSION} instalado em $INSTDIR."
LangString Installed ${LANG_ENGLISH} "${PRODUCT} ${VERSION} installed in $INSTDIR."
LangString NotRemoved ${LANG_PORTUGUESEBR} "${PRODUCT} não foi desinstalado de $INSTDIR: $R1 Nada foi alterado. Feche o programa e rode o desinstalador de novo."
LangString NotRemoved ${LANG_ENGLISH} "${PRODUCT} was not uninstalled from $INSTDIR: $R1 Nothing was changed. Close the program and run the uninstaller again."
LangString NotAllRemoved ${LANG_PORTUGUESEBR} "${PRODUCT} não foi desinstalado por completo de $INSTDIR: $R1 ficou, em uso por outro programa. Feche-o e rode o desinstalador de novo."
LangString NotAllRemoved ${LANG_ENGLISH} "${PRODUCT} was not uninstalled completely from $INSTDIR: $R1 was left, in use by another program. Close it and run the uninstaller again."
LangString Removed ${LANG_PORTUGUESEBR} "${PRODUCT} desinstalado de $INSTDIR."
LangString Removed ${LANG_ENGLISH} "${PRODUCT} uninstalled from $INSTDIR."

; The installer's and the uninstaller's functions (NSIS keeps them apart by
; the "un." prefix).
!macro RUNNING_COPY_FUNCTIONS un

; The outcome of this run, $R2, in the log a silent caller reads.
Function ${un}WriteOutcome
  ClearErrors
  FileOpen $R3 "${OUTCOME_LOG}" w
  ${IfNot} ${Errors}
    FileWriteUTF16LE /BOM $R3 "$R2$\r$\n"
    FileClose $R3
  ${EndIf}
FunctionEnd

; Windows refuses to open a running program's file for writing (the refusal
; NSIS's File would meet too), and a file that another program holds open
; without sharing it for writing is refused the same way. $R0 gets the first
; such file of the folder with what is shown for it in $R1 and $R4, or ""
; when none is held. Nothing is written: the file is only opened.
Function ${un}FindRunningCopy
  ${ForEach} $R5 0 1 + 1
    ${If} $R5 == 0
      StrCpy $R0 "$INSTDIR\ktr06-updater.exe"
    ${Else}
      StrCpy $R0 "$INSTDIR\ktr06-flash.exe"
    ${EndIf}
    ${If} ${FileExists} "$R0"
      ClearErrors
      FileOpen $R3 "$R0" a
      ${If} ${Errors}
        ${If} $R5 == 0
          StrCpy $R1 "$(WindowRunning)"
          StrCpy $R4 "$(CloseWindow)"
        ${Else}
          StrCpy $R1 "$(FlashRunning)"
          StrCpy $R4 "$(CloseFlash)"
        ${EndIf}
        Return
      ${EndIf}
      FileClose $R3
    ${EndIf}
  ${Next}
  StrCpy $R0 ""
FunctionEnd

; Asks for a running copy to be closed until none runs; Cancel, and every
; silent run that finds one, ends the run here with nothing changed.
; $R6 is the line to log then (NotInstalled or NotRemoved, filled in here).
Function ${un}WaitForRunningCopies
  ${Do}
    Call ${un}FindRunningCopy
    ${If} $R0 == ""
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R1$\r$\n$\r$\n$R4" /SD IDCANCEL IDRETRY retry
    ${If} $R6 == "install"
      StrCpy $R2 "$(NotInstalled)"
    ${Else}
      StrCpy $R2 "$(NotRemoved)"
    ${EndIf}
    Call ${un}WriteOutcome
    SetErrorLevel ${EXIT_RUNNING_COPY}
    Quit
  retry:
  ${Loop}
FunctionEnd

!macroend

!insertmacro RUNNING_COPY_FUNCTIONS ""
!insertmacro RUNNING_COPY_FUNCTIONS "un."

Function .onInit
  SetShellVarContext current
  ; No outcome of an earlier run is left to be taken for this one's.
  Delete "${OUTCOME_LOG}"
FunctionEnd

; A file that could not be written (AllowSkipFiles off): the install stopped
; there, with NSIS's exit code 2.
Function .onInstFailed
  StrCpy $R2 "$(NotComplete)"
  Call WriteOutcome
FunctionEnd

Function un.onInit
  SetShellVarContext current
  Delete "${OUTCOME_LOG}"
FunctionEnd

; Deletes the files the install put in the folder; $R1 gets the first one
; that is still there, or "" when all went.
Function un.DeleteTheProgramsFiles
  StrCpy $R1 ""
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\ktr06-updater.exe"
  Delete "$INSTDIR\ktr06-flash.exe"
  Delete "$INSTDIR\LEIA-ME.txt"
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    StrCpy $R1 "$INSTDIR\uninstall.exe"
  ${ElseIf} ${FileExists} "$INSTDIR\ktr06-updater.exe"
    StrCpy $R1 "$INSTDIR\ktr06-updater.exe"
  ${ElseIf} ${FileExists} "$INSTDIR\ktr06-flash.exe"
    StrCpy $R1 "$INSTDIR\ktr06-flash.exe"
  ${ElseIf} ${FileExists} "$INSTDIR\LEIA-ME.txt"
    StrCpy $R1 "$INSTDIR\LEIA-ME.txt"
  ${EndIf}
FunctionEnd

Section "Install"
  StrCpy $R6 "install"
  Call WaitForRunningCopies

  SetOutPath "$INSTDIR"
  File "/oname=ktr06-updater.exe" "${UPDATER_EXE}"
  File "/oname=ktr06-flash.exe" "${FLASH_EXE}"
  File "/oname=LEIA-ME.txt" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; What the first installers left under other names.
  Delete "$INSTDIR\LICENCA.txt"
  Delete "${OLD_SHORTCUT}"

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

  StrCpy $R2 "$(Installed)"
  Call WriteOutcome
SectionEnd

Section "Uninstall"
  StrCpy $R6 "uninstall"
  Call un.WaitForRunningCopies

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "${OLD_SHORTCUT}"
  Delete "$INSTDIR\LICENCA.txt"
  ; The uninstaller that was started hands over to a copy of itself in the
  ; temporary folder and ends; on a busy computer its file can still be held
  ; when the copy gets here. So every file is asked for again for a while
  ; (ten seconds), and one still held is named, not passed over.
  ${ForEach} $R7 1 50 + 1
    Call un.DeleteTheProgramsFiles
    ${If} $R1 == ""
      ${ExitFor}
    ${EndIf}
    Sleep 200
  ${Next}
  ${If} $R1 != ""
    StrCpy $R2 "$(NotAllRemoved)"
    Call un.WriteOutcome
    SetErrorLevel ${EXIT_FILE_LEFT}
    Quit
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The window's remembered port and addresses go with it.
  DeleteRegKey HKCU "Software\${PUBLISHER}\ktr06-updater"
  DeleteRegKey /ifempty HKCU "Software\${PUBLISHER}"
  ; Last, so that a folder gone means the rest is gone too. Only an empty
  ; folder goes: whatever the user put there stays.
  RMDir "$INSTDIR"

  StrCpy $R2 "$(Removed)"
  Call un.WriteOutcome
SectionEnd
