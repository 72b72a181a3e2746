; The wizard's three modes in the Start menu, beside the entry for the
; firmware update (restricted mode, no argument): configuration mode, and
; the export of the main package for each model that carries roles.
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Change device configuration.lnk" "$INSTDIR\kpxconfig.exe" "config"
  CreateDirectory "$SMPROGRAMS\$STARTMENU_FOLDER\Export main package"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Export main package\KPX-630.lnk" "$INSTDIR\kpxconfig.exe" "export KPX-630"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Export main package\KPX-612.lnk" "$INSTDIR\kpxconfig.exe" "export KPX-612"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Export main package\KPX-655.lnk" "$INSTDIR\kpxconfig.exe" "export KPX-655"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Export main package\KPX-555.lnk" "$INSTDIR\kpxconfig.exe" "export KPX-555"
