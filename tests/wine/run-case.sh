#!/usr/bin/env bash
# The Windows program under wine, used as a person would: Xvfb, xdotool, nginx on
# 127.0.0.1. The shared cases (tests/e2e/cases.sh) and those only wine runs.
#   run-case.sh CASE
set -euo pipefail
# shellcheck source=fixture.sh
. "$(dirname "$0")/fixture.sh"
# shellcheck source=../e2e/cases.sh
. "$(dirname "$0")/../e2e/cases.sh"

# The window as it opens: title, size, centred on the screen (wine's work area, with no
# task bar), a painted picture; Cancel (Tab from Next, then space) and Yes end it with 0.
case_window() {
    start_display
    start_installer
    local geometry position width height
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
    [ "$geometry" = 729x550 ] || fail "window of $geometry"
    read -r width height < <(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
    position=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p')
    # The centre of the inclusive rectangles, each division rounding toward zero.
    [ "$position" = "$(((width - 1) / 2 - 728 / 2)),$(((height - 1) / 2 - 549 / 2))" ] \
        || fail "window at $position on a ${width}x$height screen"
    mkdir -p "$screenshots"
    import -display "$DISPLAY" -window "$window" "$screenshots/welcome.png"
    # An empty page has a handful of colours; the welcome picture, thousands.
    local colours
    colours=$(convert "$screenshots/welcome.png" -format %k info:)
    [ "$colours" -gt 1000 ] || fail "the welcome page shows $colours colours: no picture"
    press "$window" Tab
    press "$window" space
    answer "$appName" y
    expect_exit 0
}

# A second start hands over to the first (named pipe, lock file in the Windows temporary
# folder) and ends with 0; the first keeps its window.
case_second_start() {
    start_display
    start_installer
    local first="$INSTALLER_PID" firstWindow="$window"
    launch
    expect_exit 0 30
    INSTALLER_PID="$first"
    running "$INSTALLER_PID" || fail "the first instance ended"
    [ "$(wait_window "$welcomeTitle" 1)" = "$firstWindow" ] || fail "the first window is gone"
    press "$firstWindow" Escape
    answer "$appName" y
    expect_exit 0
}

# Windows 2000, as wine reports it when told: refused with -1, which the wine process
# shows as 255.
case_old_windows() {
    start_display
    "$wine" reg add 'HKCU\Software\Wine' /v Version /d win2k /f >/dev/null 2>&1 || fail "no version set"
    launch
    answer "$errorTitle" Return
    expect_exit 255
}

run_case "${1:-}"
