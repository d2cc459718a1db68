#!/usr/bin/env bash
# Runs the Windows platform tests under wine, in a prefix of their own that lives in a
# temporary folder and has no display.
#
#   wine-suite.sh setup <state>                       creates the prefix; <state> names its folder
#   wine-suite.sh run <state> <version> <exe> <args>  runs the tests with wine reporting <version>
#   wine-suite.sh entry <state> <version> <code> <exe> the program's entry point: its exit code, and
#                                                     whether the C runtime started (code 0 only)
#   wine-suite.sh freespace <state> <exe> <statvfs>   free space of tmpfs drives against statvfs
#   wine-suite.sh cleanup <state>                     stops the prefix's server, removes the folder
#
# MINI_WINE names the wine program.
set -euo pipefail

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine="${MINI_WINE:-wine}"

command="$1"
state="$2"
shift 2

use_prefix() {
    folder="$(cat "$state")"
    export WINEPREFIX="$folder/prefix"
}

set_version() {
    "$wine" reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1
}

case "$command" in
setup)
    folder="$(mktemp -d "${TMPDIR:-/tmp}/mini-wine.XXXXXX")"
    echo "$folder" >"$state"
    export WINEPREFIX="$folder/prefix"
    started=$(date +%s%N)
    if ! "$wine" wineboot -i >"$folder/wineboot.log" 2>&1; then
        cat "$folder/wineboot.log"
        exit 1
    fi
    echo "wine prefix made in $(( ($(date +%s%N) - started) / 1000000 )) ms"
    ;;
run)
    use_prefix
    version="$1"
    shift
    set_version "$version"
    echo "wine reports $version"
    "$wine" "$@"
    ;;
entry)
    use_prefix
    set_version "$1"
    status=0
    output=$("$wine" "$3" 2>&1) || status=$?
    echo "wine reports $1; exit code $status; output: $output"
    started=0
    grep -q "the C runtime started" <<<"$output" && started=1
    if [ "$status" -ne "$2" ] || [ "$started" -ne $(( $2 == 0 ? 1 : 0 )) ]; then
        echo "FAIL expected exit code $2, the C runtime $( [ "$2" -eq 0 ] && echo started || echo 'not started')"
        exit 1
    fi
    echo "PASS"
    ;;
freespace)
    use_prefix
    exe="$1"
    statvfs="$2"
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: mounting the test volumes needs root"
        exit 77
    fi
    volumes="$folder/volumes"
    mkdir -p "$volumes/small" "$volumes/large"
    unmount() { umount "$volumes/small" 2>/dev/null || true; umount "$volumes/large" 2>/dev/null || true; }
    trap unmount EXIT
    if ! mount -t tmpfs -o size=64m mini-small "$volumes/small"; then
        echo "skipped: tmpfs cannot be mounted here"
        exit 77
    fi
    # Above 4 GiB, so that the high 32 bits of the count matter; tmpfs takes no memory for it.
    mount -t tmpfs -o size=6g mini-large "$volumes/large"
    ln -sfn "$volumes/small" "$WINEPREFIX/dosdevices/t:"
    ln -sfn "$volumes/large" "$WINEPREFIX/dosdevices/u:"
    rm -f "$WINEPREFIX/dosdevices/q:"
    mkdir -p "$volumes/small/data" "$volumes/large/Vantöri Program"
    head -c $((5 * 1048576)) /dev/zero >"$volumes/small/data/partial"

    small="$("$statvfs" "$volumes/small")"
    if [ "$small" -ne $(((64 - 5) * 1048576)) ]; then
        echo "FAIL the small volume has $small bytes free, not 59 MiB: the drive is not the mounted tmpfs"
        exit 1
    fi
    set_version win7
    "$wine" "$exe" freespace \
        'T:/' "$small" \
        'T:/data' "$("$statvfs" "$volumes/small/data")" \
        'U:/Vantöri Program' "$("$statvfs" "$volumes/large/Vantöri Program")" \
        'Q:/' 0 \
        '' 0
    ;;
cleanup)
    if [ -f "$state" ]; then
        use_prefix
        wineserver -k 2>/dev/null || true
        rm -rf "$folder"
        rm -f "$state"
    fi
    ;;
*)
    echo "unknown command $command" >&2
    exit 2
    ;;
esac
