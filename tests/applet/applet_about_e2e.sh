#!/bin/bash
# The About page: its two buttons hand the product's and the maker's addresses to the http
# handler, and the logo's top-left corner lands at the place scaled by the screen's pixels per
# inch (10,115 at 96; 12,143 at 120; 15,172 at 144).
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

ABOUT_PAGE=5
DESKTOP='HKCU\Control Panel\Desktop'
LOGO_CORNER="0a286e"   # top-left pixel of bitmap 207

OLD_DPI="$(reg_value "$DESKTOP" LogPixels)"
restore_dpi() {
  if [ -n "$OLD_DPI" ]; then "$WINE" reg add "$DESKTOP" /v LogPixels /t REG_DWORD /d "$(( ${OLD_DPI#REG_DWORD } ))" /f
  else "$WINE" reg delete "$DESKTOP" /v LogPixels /f; fi >/dev/null 2>&1
}
trap 'applet_cleanup; restore_defaults; restore_dpi' EXIT

use_recorder http "$SCRATCH/urls.txt"
use_recorder https "$SCRATCH/urls.txt"

check_logo() {   # DPI X Y
  wine_reg add "$DESKTOP" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null || fail "reg add LogPixels"
  open_sheet control
  drv_ok "the About page ($1 dpi)" select $ABOUT_PAGE
  screenshot "about_page_$1dpi"
  local origin x y
  origin="$(drv page-origin)"; origin="${origin#origin=}"
  x=$(( ${origin%,*} + $2 )); y=$(( ${origin#*,} + $3 ))
  expect_eq "logo corner at ($2,$3) for $1 dpi" "$(drv pixel $x $y)" "pixel=$LOGO_CORNER"
  local beside; beside="$(drv pixel $((x - 1)) $((y - 1)))"
  case "$beside" in
    "pixel=$LOGO_CORNER") fail "nothing of the logo above-left ($1 dpi)" ;;
    pixel=??????) pass "nothing of the logo above-left ($1 dpi)" ;;
    *) fail "nothing of the logo above-left ($1 dpi): no pixel read"; echo "$beside" | sed 's/^/    /' ;;
  esac
}

check_logo 96 10 115
drv_ok "product page button" click 212
drv_ok "maker page button" click 211
drv_ok "the sheet's Help command" sheet-command 9
wait_until 20 eval '[ "$(grep -c . "$SCRATCH/urls.txt" 2>/dev/null)" = 3 ]' || fail "the addresses reach the handler"
expect_eq "the addresses, in order" "$(tr -d '\r' <"$SCRATCH/urls.txt" | paste -sd' ')" \
  "https://www.korvane.example/postrider https://www.korvane.example/ https://www.korvane.example/postrider"
expect_eq "Apply stays disabled" "$(drv enabled 12321)" "0"
close_sheet

check_logo 120 12 143
close_sheet
check_logo 144 15 172
close_sheet

finish
