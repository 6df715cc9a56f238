; What the setup program (qlmedit.nsi) and the uninstaller (uninstall.nsi) share: how they
; are built, the program's names and keys, the version resource, the wizard's buttons and
; the check for a running qlmedit.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define APP "qlmedit"
!define PROGID "qlmedit.QLM"
!define CLASSES "Software\Classes"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\qlmedit"
!define PUBLISHER "The qlmedit developers"

!define MUI_ICON "${ICON}"
BrandingText "${APP} ${VERSION}"

; The version resource of the program the player downloads or finds in the program's
; folder: FILE_DESCRIPTION says which of the two it is.
!macro QLM_VERSION_RESOURCE FILE_DESCRIPTION ORIGINAL_NAME
  VIProductVersion "${VERSION4}"
  VIFileVersion "${VERSION4}"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${APP}"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "${PUBLISHER}"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${FILE_DESCRIPTION}"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"
  VIAddVersionKey /LANG=${LANG_JAPANESE} "OriginalFilename" "${ORIGINAL_NAME}"
!macroend

; FitButtons: the three buttons at the foot of the wizard (Back, Next, Cancel) as wide as the
; widest text they show, measured in the wizard's own font, plus a margin, and never narrower
; than they were: the Japanese texts are wider than the 50 dialog units the buttons have, and
; "インストール(&I)" was cut at both ends. Cancel keeps its right edge, Next its gap to Cancel,
; Back stays against Next. The texts are pushed before the call, on top of a "" that ends them.
Function FitButtons
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_GETFONT} 0 0 $1
  System::Call 'user32::GetDC(p r0) p .r2'
  System::Call 'gdi32::SelectObject(p r2, p r1) p .r3'
  System::Call '*(i 0, i 0) p .r4'
  StrCpy $R9 0
  ${Do}
    Pop $5
    ${If} $5 == ""
      ${ExitDo}
    ${EndIf}
    StrLen $6 $5
    System::Call 'gdi32::GetTextExtentPoint32W(p r2, w r5, i r6, p r4)'
    System::Call '*$4(i .r6)'
    ${If} $6 > $R9
      StrCpy $R9 $6
    ${EndIf}
  ${Loop}
  System::Free $4
  System::Call 'gdi32::SelectObject(p r2, p r3)'
  System::Call 'user32::ReleaseDC(p r0, p r2)'
  ; the margin, 4 dialog units on each side, in this dialog's pixels
  System::Call '*(i 8, i 0, i 0, i 0) p .r4'
  System::Call 'user32::MapDialogRect(p $HWNDPARENT, p r4)'
  System::Call '*$4(i .r5)'
  System::Free $4
  IntOp $R9 $R9 + $5

  ; where Next and Cancel are, in the wizard's client coordinates (left, top, right, bottom)
  GetDlgItem $R0 $HWNDPARENT 3 ; Back
  GetDlgItem $R1 $HWNDPARENT 1 ; Next
  GetDlgItem $R2 $HWNDPARENT 2 ; Cancel
  System::Call '*(i, i, i, i) p .R3'
  System::Call 'user32::GetWindowRect(p R1, p R3)'
  System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p R3, i 2)'
  System::Call '*$R3(i, i, i .R4)'
  System::Call 'user32::GetWindowRect(p R2, p R3)'
  System::Call 'user32::MapWindowPoints(p 0, p $HWNDPARENT, p R3, i 2)'
  System::Call '*$R3(i .R5, i .R6, i .R7, i .R8)'
  System::Free $R3
  IntOp $R4 $R5 - $R4 ; the gap between Next and Cancel
  IntOp $R3 $R7 - $R5
  ${If} $R9 < $R3
    StrCpy $R9 $R3
  ${EndIf}
  IntOp $R8 $R8 - $R6 ; the height, kept
  ; SWP_NOZORDER | SWP_NOACTIVATE
  IntOp $R5 $R7 - $R9
  System::Call 'user32::SetWindowPos(p R2, p 0, i R5, i R6, i R9, i R8, i 0x14)'
  IntOp $R5 $R5 - $R4
  IntOp $R5 $R5 - $R9
  System::Call 'user32::SetWindowPos(p R1, p 0, i R5, i R6, i R9, i R8, i 0x14)'
  IntOp $R5 $R5 - $R9
  System::Call 'user32::SetWindowPos(p R0, p 0, i R5, i R6, i R9, i R8, i 0x14)'
FunctionEnd

; RequireNotRunning MESSAGE: returns once no qlmedit runs in this session. While one does,
; the player is asked to close it (Retry/Cancel, with MESSAGE); on Cancel, or at once when
; silent, the section ends there with exit code 2, before anything was changed.
; A copy runs while the named mutex "AppMutex" exists. It is opened only, never created: a
; mutex made here would keep qlmedit from starting. One this account may not open is a copy
; another account started in this session: it exists all the same.
Function RequireNotRunning
  Exch $0
  Push $1
  Push $2
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "AppMutex") p .r1 ?e'
    Pop $2
    ${If} $1 P<> 0
      System::Call 'kernel32::CloseHandle(p r1)'
    ${ElseIf} $2 <> 5 ; ERROR_ACCESS_DENIED
      ${ExitDo}
    ${EndIf}
    ${If} ${Silent}
    ${OrIf} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0" IDCANCEL`
      DetailPrint "qlmedit が起動しているため、中止しました。"
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
