#!/usr/bin/env bash
# The Windows program under wine, used as a person would: Xvfb, xdotool, nginx on
# 127.0.0.1.   run-case.sh CASE
set -euo pipefail
# shellcheck source=fixture.sh
. "$(dirname "$0")/fixture.sh"

size=3000000

fresh_run() {
    start_installer
    next
    expect_exit 0
    expect_setup_started
}

# The window as it opens: title, size, centred on the screen (wine's work area, with no
# task bar), a painted picture; Cancel and Yes end it with 0.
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
    click "$window" "$cancelX" "$buttonY"
    answer "$appName" y
    expect_exit 0
}

# Into the folder the registry names, then handed to the setup program.
case_fresh() {
    start_display
    serve_recorder "$size"
    start_server "$size"
    start_installer
    click "$window" "$nextX" "$buttonY"
    left_welcome
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe.md5 200 "
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 $size \"-\""
    [ "$(record_value Content-Length)" = "$size" ] || fail "record size: $(record_value Content-Length)"
    [ "$(record_value MD5)" = "$(served_md5)" ] || fail "record digest: $(record_value MD5)"
    [ ! -e "$checksumTmp" ] || fail "the checksum file was left behind"
}

case_already_downloaded() {
    start_display
    serve_recorder "$size"
    start_server "$size"
    fresh_run
    local before
    before=$(program_requests)
    start_installer
    next
    expect_exit 0
    expect_setup_started
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe.md5 200 "
    [ "$(program_requests)" = "$before" ] || fail "the program was requested again"
}

# Cancel and No: the download goes on. Cancel and Yes: the program ends with 0 and the
# partial file stays; the next run asks for the missing bytes only.
case_cancel_and_continue() {
    start_display
    serve_recorder 4000000
    start_server 4000000 1m
    start_installer
    next
    wait_size "$setup" 500000
    click "$window" "$cancelX" "$buttonY"
    answer "$appName" n
    local asked
    asked=$(stat -c %s "$setup")
    wait_size "$setup" $((asked + 300000))
    running "$INSTALLER_PID" || fail "the program ended after No"
    click "$window" "$cancelX" "$buttonY"
    answer "$appName" y
    expect_exit 0
    expect_setup_not_started
    local partial
    partial=$(stat -c %s "$setup")
    [ "$partial" -gt 0 ] && [ "$partial" -lt 4000000 ] || fail "partial file of $partial bytes"
    restart_server
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    expect_debug "Range: bytes=$partial-"
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 206 $((4000000 - partial)) \"bytes=$partial-\""
}

case_pause_resume() {
    start_display
    serve_recorder 4000000
    start_server 4000000 1m
    start_installer
    next
    wait_size "$setup" 500000
    click "$window" "$nextX" "$buttonY"
    # nginx logs the transfer once the client has dropped it.
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 "
    local paused
    paused=$(stat -c %s "$setup")
    [ "$paused" -lt 4000000 ] || fail "the transfer was not paused"
    click "$window" "$nextX" "$buttonY"
    expect_exit 0 60
    expect_setup_started
    expect_same_as_served
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 206 $((4000000 - paused)) \"bytes=$paused-\""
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

# The server's program differs from its checksum file: refused with 6, never started.
case_corrupt_download() {
    start_display
    serve_recorder "$size"
    head -c 4096 /dev/urandom | dd of="$served" bs=4096 seek=300 conv=notrunc status=none
    start_server "$size"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 6
    expect_setup_not_started
    expect_same_as_served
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

name="${1:?usage: run-case.sh CASE}"
declare -F "case_${name//-/_}" >/dev/null || { echo "no case '$name'" >&2; exit 2; }
"case_${name//-/_}"
echo "PASS: $name"
