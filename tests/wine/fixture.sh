#!/usr/bin/env bash
# Sourced by run-case.sh: the Linux cases' world (tests/e2e/fixture.sh: nginx on 127.0.0.1,
# an Xvfb display, the waits and checks) with the Windows program in it. The installer runs
# under wine in a prefix of the case's own, copied from the one made for the test run, whose
# Program Files folder the registry names; the setup program it downloads is the recorder,
# which writes the arguments it received beside itself.
#
# MINI_WINDOWS_EXE names the program; MINI_WINE_TEMPLATE the file naming the prefix's folder;
# MINI_WINE_RECORDER the recorder; MINI_WINE_PROGRAM_FILES the Program Files folder's Windows
# path; MINI_WINE_SCREENSHOTS where screenshots are kept.

if [ ! -f "${MINI_WINDOWS_EXE:-}" ]; then
    echo "skipped: no Windows program at '${MINI_WINDOWS_EXE:-}' (build build-windows first)"
    exit 77
fi

# shellcheck source=../e2e/fixture.sh
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/fixture.sh"

wine="${MINI_WINE:-wine}"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# Windows programs see the registry's Program Files folder, never this variable.
unset ProgramFiles

programFilesWin="${MINI_WINE_PROGRAM_FILES:?}"
folderWin="$programFilesWin\\Vantori"
folder="$WINEPREFIX/drive_c/${programFilesWin#C:\\}/Vantori"
setup="$folder/VantoriConnectSetup.exe"
record="$folder/VantoriConnectSetup.exe.md5"
checksumTmp="$folder/VantoriConnectSetup.exe.tmp"
# The program names the file with the registry's folder as it stands, joined by slashes.
setupShown="$programFilesWin/Vantori/VantoriConnectSetup.exe"
arguments="$folder/setup-arguments.txt"
# The recorder's line for each argument, as CommandLineToArgvW split them: the full path
# (with the space) in one piece, then the two arguments.
setupArguments="$folderWin\\VantoriConnectSetup.exe"$'\n-device\nquex'
screenshots="${MINI_WINE_SCREENSHOTS:-$build/wine-screenshots}"
# The buttons' centres in the window, as the Windows style lays them out.
nextX=595
cancelX=679
buttonY=525
cp "$MINI_WINDOWS_EXE" "$app/mini-installer.exe"

# The system's DLLs are only read: hard links. Everything else wine may write in place (the
# registry files are rewritten by the server): copies.
template="$(cat "${MINI_WINE_TEMPLATE:?}")/prefix"
[ -d "$template" ] || fail "no wine prefix at $template"
mkdir -p "$WINEPREFIX"
tar -C "$template" --exclude=./drive_c/windows/system32 -cf - . | tar -C "$WINEPREFIX" -xf -
cp -al "$template/drive_c/windows/system32" "$WINEPREFIX/drive_c/windows/"

# Ends every process of the case's prefix (the installer, a setup program, wine's own
# services) before the Linux cleanup removes the folders; keeps the case's status for it.
end_wine() {
    local status=$?
    # A failing step must not end the handler before the Linux cleanup has run.
    set +e
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    (exit "$status")
    cleanup
}
trap end_wine EXIT

# serve_recorder SIZE: the recorder, padded with random bytes to SIZE (Windows loads a
# program whatever follows its image), as the setup program on the server, with its
# checksum file.
serve_recorder() {
    mkdir -p "$(dirname "$served")"
    cp "${MINI_WINE_RECORDER:?}" "$served"
    head -c $(($1 - $(stat -c %s "$served"))) /dev/urandom >> "$served"
    "$root/scripts/demo-server" checksum "$server" || fail "no checksum file"
}

# The setup program start_server hands out unless a case serves one of its own.
make_setup() {
    serve_recorder "$1"
}

# The program writes its checksum record with Windows line ends.
record_value() {
    sed -n "s/^$1=//p" "$record" | tr -d '\r'
}

# launch: the program under wine, started from another folder as in the Linux cases, its
# output in $work/run-N.log. The wine process is the Windows process: its id and exit
# status are the program's (the status is the exit code's low 8 bits).
launch() {
    run=$((run + 1))
    log="$work/run-$run.log"
    (cd / && exec "$wine" "$app/mini-installer.exe") > "$log" 2>&1 &
    INSTALLER_PID=$!
}

# start_installer: launches the program and waits for its welcome page.
start_installer() {
    rm -f "$arguments"
    launch
    window=$(wait_window "$welcomeTitle" 60) || fail "run $run: no welcome window"
}
