#!/usr/bin/env bash
# Sourced by run-case.sh, and by tests/wine/fixture.sh, which puts the Windows program in
# it: one case's world. A copy of the installer in a folder of its own (it reads
# custom.cfg beside itself), a Program Files folder whose name holds a space, nginx on
# 127.0.0.1 serving a generated setup program, and an Xvfb display.
# Every wait is bounded; every process started here is ended by its own id.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/xvfb-session
. "$root/scripts/xvfb-session"

build="${MINI_BUILD_DIR:?MINI_BUILD_DIR names the build folder}"
appName="Vantori Zoroduz Application"
welcomeTitle="$appName - Welcome"
progressTitle="$appName - Download Progress"
errorTitle="$appName Error"

work="$(mktemp -d /tmp/mini-e2e.XXXXXX)"
server="$work/server"
app="$work/app"
served="$server/www/vantoriconnect/PC/QuibWorldLatest.exe"
export ProgramFiles="$work/Program Files"
folder="$ProgramFiles/Vantori"
setup="$folder/VantoriConnectSetup.exe"
record="$folder/VantoriConnectSetup.exe.md5"
checksumTmp="$folder/VantoriConnectSetup.exe.tmp"
setupShown="$setup"
arguments="$server/setup-arguments.txt"
setupArguments=$'-device\nquex'
# Its own runtime folder: the single-instance guard of another run never answers.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$app" "$ProgramFiles" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
cp "$build/mini-installer" "$app/"

INSTALLER_PID=
CUTSERVER_PID=
SESSION_BUS_PID=
A11Y_LAUNCHER_PID=
run=0

cleanup() {
    local status=$?
    # Every step runs, whatever the one before did.
    set +e
    if [ -n "$INSTALLER_PID" ]; then
        kill -9 "$INSTALLER_PID" 2>/dev/null
        wait "$INSTALLER_PID" 2>/dev/null
    fi
    if [ -n "$CUTSERVER_PID" ]; then
        kill "$CUTSERVER_PID" 2>/dev/null
        wait "$CUTSERVER_PID" 2>/dev/null
    fi
    "$root/scripts/demo-server" stop "$server" >/dev/null 2>&1
    # The launcher ends the accessibility bus it started.
    for pid in "$A11Y_LAUNCHER_PID" "$SESSION_BUS_PID"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    stop_xvfb
    if [ "$status" -ne 0 ] && [ -n "${E2E_KEEP:-}" ]; then
        echo "kept: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

# Shows what the case saw, then ends it as failed.
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        echo "--- visible windows:" >&2
        local id
        for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
            echo "$(xdotool getwindowname "$id" 2>/dev/null)" >&2
        done
    fi
    local log
    for log in "$work"/run-*.log "$server/access.log" "$work/cutserver.log"; do
        [ -f "$log" ] || continue
        echo "--- $log:" >&2
        tail -n 40 "$log" >&2
    done
    exit 1
}

check() {
    local what="$1"
    shift
    "$@" || fail "$what"
}

start_display() {
    start_xvfb || fail "no Xvfb display"
}

# start_session_bus: a D-Bus session of the case's own, through which the program finds
# the accessibility bus (AT-SPI) that the first question starts.
start_session_bus() {
    local started
    started=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) \
        || fail "no D-Bus session"
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$started")
    SESSION_BUS_PID=$(sed -n 2p <<<"$started")
    export DBUS_SESSION_BUS_ADDRESS
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
        >/dev/null || fail "no accessibility bus"
    A11Y_LAUNCHER_PID=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.Bus | tr -dc '0-9')
}

# make_setup SIZE: the setup program the server hands out, a script that writes its
# arguments to $arguments.
make_setup() {
    "$root/scripts/demo-server" setup "$server" "$1"
}

# start_server SIZE [RATE]: nginx serving the setup program, made of SIZE bytes unless
# one is served already.
start_server() {
    [ -f "$served" ] || make_setup "$1"
    port=$("$root/scripts/demo-server" start "$server" "$1" "${2:-0}") || fail "nginx did not start"
    point_at "http://127.0.0.1:$port"
}

restart_server() {
    "$root/scripts/demo-server" stop "$server"
    start_server "$(stat -c %s "$served")" "${1:-0}"
}

# point_at BASE: custom.cfg for a server at BASE (scheme, host and port), with the
# debug lines kept.
point_at() {
    cat > "$app/custom.cfg" <<CFG
[General]
DownloadUrl=$1/vantoriconnect/PC/QuibWorldLatest.exe
DownloadUrlMd5=$1/vantoriconnect/PC/QuibWorldLatest.exe.md5
Debug=1
CFG
}

# start_cutserver CUT_BYTES [MODE]: a server on the same files that breaks off every setup
# program body after CUT_BYTES bytes (and serves ranges), or the first one as MODE says
# (tests/e2e/cutserver.cpp); custom.cfg points at it.
start_cutserver() {
    [ -x "${E2E_CUTSERVER:-}" ] || fail "E2E_CUTSERVER names no program"
    "$E2E_CUTSERVER" "$server/www" "$@" > "$work/cutserver.log" 2>&1 &
    CUTSERVER_PID=$!
    local cutport=""
    for _ in $(seq 1 100); do
        # The log appears only once the server's process has opened it.
        cutport=$(head -n 1 "$work/cutserver.log" 2>/dev/null | tr -dc '0-9') || true
        [ -n "$cutport" ] && break
        sleep 0.1
    done
    [ -n "$cutport" ] || fail "the cut server did not start"
    point_at "http://127.0.0.1:$cutport"
}

running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ "$state" != Z* ]]
}

# start_installer: runs the copy from another folder (it must find custom.cfg
# beside itself) and waits for its welcome page. Output goes to $work/run-N.log.
start_installer() {
    run=$((run + 1))
    log="$work/run-$run.log"
    rm -f "$arguments"
    (cd / && exec "$app/mini-installer") > "$log" 2>&1 &
    INSTALLER_PID=$!
    window=$(wait_window "$welcomeTitle" 30) || fail "run $run: no welcome window"
}

# Next leads to the progress page, which a quick local download may leave again
# (hidden for the hand-off) before anyone sees it: so wait for the welcome page to go.
left_welcome() {
    for _ in $(seq 1 300); do
        [ -z "$(xdotool search --onlyvisible --name "^$welcomeTitle\$" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    fail "run $run: still on the welcome page"
}

next() {
    press "$window" space
    left_welcome
}

# answer BOX_TITLE KEY [SECONDS]: waits for the message box with exactly that title
# and answers it with the key.
answer() {
    local box name
    box=$(wait_window "$1" "${3:-60}") || fail "run $run: no box titled '$1'"
    name=$(xdotool getwindowname "$box")
    [ "$name" = "$1" ] || fail "run $run: box titled '$name', expected '$1'"
    press "$box" "$2"
}

# expect_exit CODE [SECONDS]
expect_exit() {
    local seconds="${2:-60}" status=0
    for _ in $(seq 1 $((seconds * 10))); do
        running "$INSTALLER_PID" || break
        sleep 0.1
    done
    running "$INSTALLER_PID" && fail "run $run: still running after ${seconds}s"
    wait "$INSTALLER_PID" || status=$?
    INSTALLER_PID=
    [ "$status" -eq "$1" ] || fail "run $run: exit code $status, expected $1"
}

# The setup program writes its arguments from a process of its own.
expect_setup_started() {
    for _ in $(seq 1 150); do
        [ -s "$arguments" ] && break
        sleep 0.1
    done
    [ "$(cat "$arguments" 2>/dev/null)" = "$setupArguments" ] \
        || fail "run $run: the setup program received '$(cat "$arguments" 2>/dev/null)'"
}

expect_setup_not_started() {
    [ ! -e "$arguments" ] || fail "run $run: the setup program was started"
}

expect_debug() {
    grep -qF -- "$1" "$log" || fail "run $run: no debug line with '$1'"
}

# wait_request LINE [COUNT]: waits until nginx has logged COUNT (1) request lines that
# start with LINE (method, path, status, body bytes, "range").
wait_request() {
    local logged
    for _ in $(seq 1 50); do
        logged=$(grep -cF -- "$1" "$server/access.log" 2>/dev/null) || true
        [ "${logged:-0}" -ge "${2:-1}" ] && return 0
        sleep 0.1
    done
    fail "run $run: nginx logged ${logged:-0} requests '$1', expected ${2:-1}"
}

program_requests() {
    grep -c "^GET /vantoriconnect/PC/QuibWorldLatest.exe " "$server/access.log" || true
}

expect_same_as_served() {
    cmp -s "$setup" "$served" || fail "run $run: the downloaded program differs from the served one"
}

# wait_size FILE BYTES: waits until FILE holds at least BYTES.
wait_size() {
    for _ in $(seq 1 300); do
        [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
        sleep 0.1
    done
    fail "run $run: $1 never reached $2 bytes"
}

record_value() {
    sed -n "s/^$1=//p" "$record"
}

served_md5() {
    md5sum "$served" | cut -d' ' -f1
}
