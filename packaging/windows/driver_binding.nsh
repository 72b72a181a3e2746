; The WinUSB binding of the instruments (kpx-winusb.inf) into the system's
; driver store, with pnputil where the system has it. What happened is never
; left unsaid: it goes to the installation's details, to driver-binding.txt
; in the installation folder and, when the binding is not installed, to a
; box (skipped by a silent installation) with the step to take by hand.
  IfFileExists "$SYSDIR\pnputil.exe" kpxDriverTry
  StrCpy $0 "The driver binding was not installed: this system has no pnputil.exe."
  Goto kpxDriverMissed
kpxDriverTry:
  ClearErrors
  ExecWait '"$SYSDIR\pnputil.exe" /add-driver "$INSTDIR\kpx-winusb.inf" /install' $1
  IfErrors 0 kpxDriverRan
  StrCpy $0 "The driver binding was not installed: pnputil.exe could not be started."
  Goto kpxDriverMissed
kpxDriverRan:
  StrCmp $1 "0" kpxDriverInstalled
  StrCmp $1 "3010" kpxDriverInstalled
  StrCpy $0 "The driver binding was not installed: pnputil ended with code $1 (64-bit Windows installs only a signed driver package)."
  Goto kpxDriverMissed
kpxDriverInstalled:
  StrCpy $0 "The driver binding kpx-winusb.inf was installed with pnputil (code $1)."
  DetailPrint "$0"
  FileOpen $2 "$INSTDIR\driver-binding.txt" w
  FileWrite $2 "$0$\r$\n"
  FileClose $2
  Goto kpxDriverDone
kpxDriverMissed:
  StrCpy $3 "To install it by hand, as Administrator in $INSTDIR:$\r$\n    pnputil /add-driver kpx-winusb.inf /install$\r$\nthen in Device Manager choose Update driver for the instrument and pick $\"KPX instrument (WinUSB)$\" (README-Windows.txt, $\"The driver$\")."
  DetailPrint "$0"
  DetailPrint "pnputil /add-driver kpx-winusb.inf /install (as Administrator, in $INSTDIR)"
  FileOpen $2 "$INSTDIR\driver-binding.txt" w
  FileWrite $2 "$0$\r$\n$\r$\n$3$\r$\n"
  FileClose $2
  MessageBox MB_OK|MB_ICONEXCLAMATION "$0$\r$\n$\r$\n$3" /SD IDOK
kpxDriverDone:
