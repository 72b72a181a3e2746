; What start_menu.nsh made, and the vendor key the installer made for its
; own: removed only when empty, so a log configuration the operator set
; under it stays. Included twice by the uninstaller: no labels here.
  Delete "$SMPROGRAMS\$MUI_TEMP\Change device configuration.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Export main package\KPX-630.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Export main package\KPX-612.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Export main package\KPX-655.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\Export main package\KPX-555.lnk"
  RMDir "$SMPROGRAMS\$MUI_TEMP\Export main package"
  DeleteRegKey /ifempty SHCTX "Software\Korvani"
