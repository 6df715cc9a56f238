; The setup program for Windows: qlmedit for every user of the machine, under Program Files,
; with a Start menu entry, qlmedit among the programs that open .QLM saves, and the
; uninstaller (uninstall.nsi) in the list of programs.
;   makensis -INPUTCHARSET UTF8 -DVERSION=... -DVERSION4=a.b.c.d -DSTAGE=<the unzipped folder>
;            -DUNINSTALLER=<uninstall.exe> -DOUTFILE=... -DICON=... qlmedit.nsi
!include "qlmedit.nsh"

Name "${APP} ${VERSION}"
Caption "${APP} ${VERSION} セットアップ"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; A file that cannot be written ends the setup or is tried again, never left out.
AllowSkipFiles off

!define MUI_CUSTOMFUNCTION_GUIINIT GuiInit
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "qlmedit を起動する(&R)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartUnelevated
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro QLM_VERSION_RESOURCE "${APP} セットアップ" "${APP}-${VERSION}-windows-x86_64-setup.exe"

Function GuiInit
  Push ""
  Push "$(^BackBtn)"
  Push "$(^NextBtn)"
  Push "$(^InstallBtn)"
  Push "$(^CancelBtn)"
  Push "$(^CloseBtn)"
  Push "$(MUI_BUTTONTEXT_FINISH)"
  Call FitButtons
FunctionEnd

; qlmedit started by the shell, for the player who is logged on and without the rights given
; to this setup: run with them, qlmedit would be an administrator's (another account's after
; an elevation with its password), and Explorer could not drop a save onto its window.
Function StartUnelevated
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\qlmedit.exe"'
FunctionEnd

Section "qlmedit" main
  SetShellVarContext all
  SetRegView 64
  Push "qlmedit が起動しています。$\r$\n$\r$\nqlmedit を終了してから「再試行」を押してください。「キャンセル」を押すと、何も変えずにセットアップを終わります。"
  Call RequireNotRunning

  ; The entry first, with the uninstaller it names: a setup that stops halfway leaves what it
  ; wrote where the uninstaller finds it.
  SetOutPath "$INSTDIR"
  File "/oname=uninstall.exe" "${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qlmedit.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${main} $0 ; KiB, as the list of programs shows it
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  File /r "${STAGE}\*.*"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\qlmedit.exe"

  ; .QLM for every user, as Windows asks programs to register a file type: a ProgID of our
  ; own, qlmedit among the programs that open .QLM ("Open with"), and the default only
  ; where the machine has none, so that the game, or whatever else opened .QLM before, keeps
  ; its saves. Each user's own choice (HKEY_CURRENT_USER) is theirs and stays as it is.
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "ザ・クィルマー セーブデータ"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\qlmedit.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\qlmedit.exe" "%1"'
  WriteRegNone HKLM "${CLASSES}\.QLM\OpenWithProgids" "${PROGID}"
  ReadRegStr $0 HKLM "${CLASSES}\.QLM" ""
  ${If} $0 == ""
    WriteRegStr HKLM "${CLASSES}\.QLM" "" "${PROGID}"
  ${EndIf}
  ; SHCNE_ASSOCCHANGED: Explorer picks the file type up at once
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
