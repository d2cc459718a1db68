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

# refused_on VERSION: a Windows older than 10, as wine reports it when told, is refused by
# the native gate before the C runtime and the toolkit start: a system box with the
# program's words, exit code -1 (which the wine process shows as 255), and not a single
# request to the server the program would ask. The prefix's other cases run as Windows 10.
refused_on() {
    start_display
    start_server "$size"
    "$wine" reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1 || fail "no version set"
    launch
    wait_window "$errorTitle" 60 >/dev/null || fail "run $run: no box titled '$errorTitle'"
    local words
    words=$("$wine" "${MINI_WINE_WINDOWPROBE:?}" text "$errorTitle" | tr -d '\r')
    [ "$words" = "Sorry, the $appName requires Windows 10 or later!" ] || fail "run $run: the box says '$words'"
    answer "$errorTitle" Return
    expect_exit 255
    [ ! -s "$server/access.log" ] || fail "run $run: the server was asked: $(cat "$server/access.log")"
    [ ! -e "$folder" ] || fail "run $run: the download folder was made"
}
case_windows_7_refused() { refused_on win7; }
case_windows_81_refused() { refused_on win81; }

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

# Explorer restarts during a Pause, and the taskbar button it makes again is empty: the shell
# sends the window "TaskbarButtonCreated", and the button shows the pause (8) again at once,
# with the bar's value, before anything else changes.
case_taskbar_after_explorer() {
    local total=4000000
    start_display
    start_server "$total" 1m
    record_taskbar
    start_installer
    next
    wait_size "$setup" 1000000
    press "$window" space
    wait_taskbar_state 8
    local before
    before=$(wc -l < "$taskbarLog")
    "$wine" "${MINI_WINE_WINDOWPROBE:?}" button-created "$progressTitle" || fail "no window to tell"
    local told=""
    for _ in $(seq 1 100); do
        told=$(tail -n +$((before + 1)) "$taskbarLog" | awk '{ print $1, $2 }' | tr '\n' ' ')
        [[ "$told" == "state 8 value "* ]] && break
        sleep 0.1
    done
    [[ "$told" == "state 8 value "* ]] || fail "after the new button: '$told'"
    press "$window" space
    expect_exit 0 60
    expect_setup_started
    [ "$(taskbar_states)" = "1 2 8 2 0" ] || fail "taskbar states: $(taskbar_states)"
}

# The machine is kept awake while the bytes flow and left to its idle timer after a Pause
# and at the end. Wine makes no power request (an invalid handle), so the program falls back
# to the thread's execution state, whose every call wine's own log shows: system required
# and continuous (0x80000001) while downloading, continuous alone (0x80000000) otherwise,
# never the display.
case_power_request() {
    local total=4000000
    export WINEDEBUG=-all,warn+ntdll
    start_display
    start_server "$total" 1m
    start_installer
    next
    wait_size "$setup" 1000000
    [ "$(execution_states | tail -n 1)" = 0x80000001 ] || fail "while downloading: $(execution_states)"
    press "$window" space
    wait_execution_state 0x80000000
    press "$window" space
    wait_execution_state 0x80000001
    expect_exit 0 60
    expect_setup_started
    [ "$(execution_states | tr '\n' ' ')" = "0x80000001 0x80000000 0x80000001 0x80000000 " ] \
        || fail "execution states: $(execution_states | tr '\n' ' ')"
}

# The execution states the program set, in order, as wine logged them.
execution_states() {
    sed -n 's/.*NtSetThreadExecutionState (\(0x[0-9a-f]*\),.*/\1/p' "$log"
}

wait_execution_state() {
    for _ in $(seq 1 300); do
        [ "$(execution_states | tail -n 1)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "run $run: the execution state never became $1: $(execution_states | tr '\n' ' ')"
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
