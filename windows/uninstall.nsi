; The uninstaller, uninstall.exe in the program's folder. It is a setup program of its own
; rather than the uninstaller NSIS writes, which starts a copy of itself and ends at once,
; always with 0, whatever the copy then does: this one does the work itself, so that its exit
; code says how it went. Only two steps are left to a copy of it in the temporary folder,
; which waits for it to end: its own file, which cannot go while it runs, and after that the
; entry in the list of programs, so that the entry never goes while a file stays.
;   makensis -INPUTCHARSET UTF8 -DVERSION=... -DVERSION4=a.b.c.d -DSTAGE=<the unzipped folder>
;            -DOUTFILE=... -DICON=... uninstall.nsi
!include "qlmedit.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "${STAGE}.files.nsh"

!define UNINSTALL_BUTTON "アンインストール(&U)"
Name "${APP}"
Caption "${APP} アンインストール"
OutFile "${OUTFILE}"
InstallButtonText "${UNINSTALL_BUTTON}"
ShowInstDetails show

!define MUI_CUSTOMFUNCTION_GUIINIT GuiInit
Page custom Confirm
!define MUI_PAGE_HEADER_TEXT "アンインストール"
!define MUI_PAGE_HEADER_SUBTEXT "${APP} を削除しています。しばらくお待ちください。"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "アンインストールの完了"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "${APP} はこのコンピュータから削除されました。"
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "アンインストールの中止"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "${APP} のアンインストールは完了しませんでした。"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro QLM_VERSION_RESOURCE "${APP} アンインストーラ" "uninstall.exe"

Var waitFor ; the process whose end the copy waits for; empty in the uninstaller itself

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/cleanup=" $waitFor
  ${If} ${Errors}
    StrCpy $waitFor ""
    StrCpy $INSTDIR $EXEDIR
  ${Else}
    ; the copy: the folder came with /D=
    SetSilent silent
  ${EndIf}
FunctionEnd

Function GuiInit
  Push ""
  Push "$(^BackBtn)"
  Push "${UNINSTALL_BUTTON}"
  Push "$(^CancelBtn)"
  Push "$(^CloseBtn)"
  Call FitButtons
FunctionEnd

Function Confirm
  !insertmacro MUI_HEADER_TEXT "${APP} のアンインストール" "${APP} をこのコンピュータから削除します。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 30u "${APP} を次のフォルダから削除します。セーブデータとそのバックアップ（.BAK）は削除しません。$\r$\n「アンインストール」を押すと始まります。"
  Pop $0
  ; the caption on a line of its own, as wide as the page: beside the folder it was cut
  ; after フォル
  ${NSD_CreateLabel} 0 42u 100% 10u "削除するフォルダ:"
  Pop $0
  ${NSD_CreateText} 0 54u 100% 12u "$INSTDIR"
  Pop $0
  SendMessage $0 ${EM_SETREADONLY} 1 0
  nsDialogs::Show
FunctionEnd

Section
  SetShellVarContext all
  SetRegView 64
  ${If} $waitFor != ""
    Call Finish
    Return
  ${EndIf}
  Push "qlmedit が起動しています。$\r$\n$\r$\nqlmedit を終了してから「再試行」を押してください。「キャンセル」を押すと、何も削除せずにアンインストールを終わります。"
  Call RequireNotRunning

  ; Files first; the file type and the entry stay while any file does, so that the
  ; uninstaller can be run again.
  ClearErrors
  !insertmacro QLM_DELETE_FILES
  Delete "$SMPROGRAMS\${APP}.lnk"
  ${If} ${Errors}
    DetailPrint "削除できないファイルが残りました。"
    MessageBox MB_OK|MB_ICONSTOP "削除できないファイルが残りました。qlmedit やほかのプログラムが使っていないか確かめてから、もう一度アンインストールしてください。" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  !insertmacro QLM_REMOVE_FOLDERS

  ; .QLM: only what is ours. Another program's default and its entries stay; a .QLM that
  ; was ours and is left with nothing goes.
  DeleteRegKey HKLM "${CLASSES}\${PROGID}"
  DeleteRegValue HKLM "${CLASSES}\.QLM\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "${CLASSES}\.QLM\OpenWithProgids"
  ReadRegStr $0 HKLM "${CLASSES}\.QLM" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKLM "${CLASSES}\.QLM" ""
  ${EndIf}
  DeleteRegKey /ifempty HKLM "${CLASSES}\.QLM"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; the window placements under SOFTWARE\VEK\QUILLMAR stay: they are the users' settings

  ; The rest to a copy in the temporary folder, once this process has ended.
  GetTempFileName $0
  System::Call 'kernel32::CopyFileW(w "$EXEPATH", w r0, i 0) i .r1'
  System::Call 'kernel32::GetCurrentProcessId() i .r2'
  ${If} $1 = 0
    DetailPrint "アンインストーラを一時フォルダにコピーできませんでした。"
    SetErrorLevel 3
    Abort
  ${EndIf}
  SetDetailsPrint none ; a step of the uninstaller's own, not one for the player
  Exec '"$0" /cleanup=$2 /D=$INSTDIR'
  SetDetailsPrint both
SectionEnd

; The copy: waits (a while at most: the process may be gone, and its number taken by
; another) for the uninstaller to end, removes it and the folder, then the entry. Should the
; uninstaller's file still be held, it and the folder go when Windows next starts.
Function Finish
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $waitFor) p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r0, i 60000)'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; this copy itself (MOVEFILE_DELAY_UNTIL_REBOOT)
  System::Call 'kernel32::MoveFileExW(w "$EXEPATH", p 0, i 4)'
FunctionEnd
