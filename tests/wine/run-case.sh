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

# record_taskbar: the taskbar list's class in the case's prefix is served by a stand-in
# (taskbarrecorder.cpp) that writes each progress call to $taskbarLog, for wine's own
# logs each kind of call only once.
record_taskbar() {
    local dir="$WINEPREFIX/drive_c/taskbarrecorder"
    local key='HKCR\CLSID\{56FDF344-FD6D-11D0-958A-006097C9A090}\InprocServer32'
    mkdir -p "$dir"
    cp "${MINI_WINE_TASKBAR_RECORDER:?}" "$dir/taskbarrecorder.dll"
    taskbarLog="$dir/taskbarrecorder.dll.log"
    "$wine" reg add "$key" /ve /d 'C:\taskbarrecorder\taskbarrecorder.dll' /f >/dev/null 2>&1 \
        || fail "the taskbar stand-in was not registered"
    "$wine" reg add "$key" /v ThreadingModel /d Apartment /f >/dev/null 2>&1 \
        || fail "the taskbar stand-in was not registered"
}

# The states told so far (TBPF flags), repeats folded.
taskbar_states() {
    awk '$1 == "state" { print $2 }' "$taskbarLog" 2>/dev/null | uniq | tr '\n' ' ' | sed 's/ $//'
}

wait_taskbar_state() {
    for _ in $(seq 1 300); do
        [ "$(taskbar_states | awk '{ print $NF }')" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the taskbar button never showed state $1: $(taskbar_states)"
}

# The taskbar button through a download with a Pause: indeterminate (1) for the checksum
# file, normal (2) with values rising to the program's size, paused (8), normal again,
# cleared (0) at the hand-off; every call names the progress window.
case_taskbar_progress() {
    local total=4000000
    start_display
    start_server "$total" 1m
    record_taskbar
    start_installer
    next
    wait_size "$setup" 1000000
    press "$window" space
    wait_taskbar_state 8
    press "$window" space
    expect_exit 0 60
    expect_setup_started
    [ "$(taskbar_states)" = "1 2 8 2 0" ] || fail "taskbar states: $(taskbar_states)"
    local values
    values=$(awk -v total="$total" '$1 == "value" {
            if ($3 != total || (n && $2 <= last)) { print "bad: " $0; exit }
            last = $2; n++
        }
        END { print n, last }' "$taskbarLog")
    [[ "$values" =~ ^[0-9]+\ $total$ ]] || fail "taskbar values: $values"
    [ "${values% *}" -ge 3 ] || fail "only ${values% *} taskbar values"
    local others
    others=$(grep -v -c " $progressTitle\$" "$taskbarLog") || true
    [ "$others" = 0 ] || fail "$others taskbar calls name another window"
}

# The setup program is missing (404): the button shows the error state (4) before the box.
case_taskbar_error() {
    start_display
    start_server "$size"
    rm "$served"
    record_taskbar
    start_installer
    next
    wait_window "$errorTitle" 60 >/dev/null || fail "no box titled '$errorTitle'"
    [ "$(taskbar_states | awk '{ print $NF }')" = 4 ] || fail "taskbar states at the box: $(taskbar_states)"
    answer "$errorTitle" Return
    expect_exit 4
}

run_case "${1:-}"
