#!/usr/bin/env bash
# The wine prefix the cases start from, made once per test run (making one takes 5 to 25 s):
# the Windows platform tests' fresh prefix, with the Program Files folder, which the installer
# reads from the registry, renamed to one of the tests' own with a space in its name.
#
#   prefix.sh setup <state>     makes the prefix; <state> names its folder
#   prefix.sh cleanup <state>   removes it
#
# MINI_WINE_PROGRAM_FILES is the folder's Windows path. MINI_WINDOWS_EXE names the Windows
# program: without one there is nothing to run, and no prefix is made.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
suite="$here/../win32/wine-suite.sh"

case "$1" in
setup)
    if [ ! -f "${MINI_WINDOWS_EXE:-}" ]; then
        echo "no Windows program at '${MINI_WINDOWS_EXE:-}': no prefix made"
        exit 0
    fi
    "$suite" setup "$2"
    export WINEPREFIX="$(cat "$2")/prefix" WINEDEBUG=-all
    "${MINI_WINE:-wine}" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion' \
        /v ProgramFilesDir /d "${MINI_WINE_PROGRAM_FILES:?}" /f >/dev/null
    # Qt's debug lines on the standard error, where the cases read them, instead of the
    # debugger. Wine hands no QT_ variable of Linux to Windows programs: the registry does.
    "${MINI_WINE:-wine}" reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null
    # The window's font; wine 8 looks for its own fonts in the prefix only.
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # Wine 8 calls itself Windows 7 unless told otherwise; the program needs Windows 10.
    "${MINI_WINE:-wine}" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null
    # The registry reaches its files only when the server ends; the copies need it there.
    wineserver -w
    ;;
cleanup)
    "$suite" cleanup "$2"
    ;;
*)
    echo "usage: prefix.sh setup|cleanup <state>" >&2
    exit 2
    ;;
esac
