#!/usr/bin/env bash
# The Windows program as it is shipped, under wine: the publisher check before the start,
# the version resource, the themed style.
#
#   release-case.sh prepare                  the run's throwaway PKI and signed programs
#   release-case.sh release-builds           the releases scripts/windows-build makes and signs
#   release-case.sh cleanup                  removes what prepare made
#   release-case.sh publisher INSTALLER SETUP CODE LINE
#       one row of the publisher table: the installer (unsigned, outside, publisher, pinned,
#       resigned) downloads the setup program (unsigned, publisher, second, lookalike,
#       changed), ends with CODE and writes the debug line LINE
#   release-case.sh held-handle              the signature is read through the handle
#   release-case.sh planted-dlls             no DLL left beside the program is loaded into it
#   release-case.sh renamed-installer        swapping the running program's file changes nothing
#   release-case.sh version-info             the version resource, read back as Windows does
#   release-case.sh style                    the themed style draws the window
#
# MINI_WINE_TRUST names the folder of the PKI and the signed programs; MINI_WINE_RELEASE_BUILD
# the build folder of the releases; MINI_WINE_TRUSTPROBE, MINI_WINE_VERSIONINFO and
# MINI_WINE_LOADBYNAME the helpers (trustprobe.cpp, versioninfo.cpp, loadbyname.cpp);
# MINI_MINGW_CXX the cross-compiler the planted DLLs are made with; MINI_PROJECT_VERSION the
# project's version.
#
# Wine 8 checks a signature's digest and names its signer, but does not check SHA-256
# chains: an untrusted root, an expired certificate or a missing code-signing usage pass.
# No row expects wine to refuse those; the key comparison is what the rows prove.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
trust="${MINI_WINE_TRUST:?}"

sign() {
    osslsigncode sign -certs "$trust/$1.pem" -key "$trust/$1.key" -h sha256 -in "$2" -out "$3" >/dev/null
}

# One byte of the program's code changed after it was signed: its first section's 100th byte.
change_code() {
    local offset byte
    offset=$(x86_64-w64-mingw32-objdump -h "$1" | awk '$2 == ".text" { print $6 }')
    [ -n "$offset" ] || return 1
    offset=$((0x$offset + 99))
    byte=$(od -An -tu1 -j "$offset" -N1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((byte ^ 0xff)))" | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}

prepare() {
    rm -rf "$trust"
    if [ ! -f "${MINI_WINDOWS_EXE:-}" ]; then
        echo "no Windows program at '${MINI_WINDOWS_EXE:-}': nothing to sign"
        exit 0
    fi
    "$here/pki.sh" "$trust"
    # The installer as built, without publisher keys; a signature given to it elsewhere is
    # taken off. Signed as it is, outside scripts/windows-build, it is a release whose key
    # was never compiled in.
    unsign "$MINI_WINDOWS_EXE" "$trust/installer-unsigned.exe"
    sign publisher "$trust/installer-unsigned.exe" "$trust/installer-outside.exe"

    local recorder="${MINI_WINE_RECORDER:?}"
    cp "$recorder" "$trust/setup-unsigned.exe"
    for signer in publisher second lookalike; do
        sign "$signer" "$recorder" "$trust/setup-$signer.exe"
    done
    cp "$trust/setup-publisher.exe" "$trust/setup-changed.exe"
    change_code "$trust/setup-changed.exe"
    cmp -s "$trust/setup-publisher.exe" "$trust/setup-changed.exe" && { echo "no byte was changed"; exit 1; }
    echo "PKI and signed programs in $trust"
}

# unsign IN OUT: the program without its signature, if it has one.
unsign() {
    cp "$1" "$2"
    if osslsigncode remove-signature -in "$1" -out "$2.part" >/dev/null 2>&1; then
        mv "$2.part" "$2"
    fi
    rm -f "$2.part"
}

# Built as releases are, by scripts/windows-build with the publisher's certificate and key:
# the release, whose own signing key is compiled in; one with the second leaf's key pinned
# besides; and the release with its signature taken off and signed again by the second
# leaf, as anyone with another certificate of the same root could. One folder: the second
# build changes only the keys' header and the link.
release_builds() {
    if [ ! -f "$trust/second.pin" ]; then
        echo "nothing prepared: no release built"
        exit 0
    fi
    local built
    built=$(MINI_SIGN_CERT="$trust/publisher.pem" MINI_SIGN_KEY="$trust/publisher.key" \
        "$here/../../scripts/windows-build" "${MINI_WINE_RELEASE_BUILD:?}")
    cp "$built" "$trust/installer-publisher.exe"
    unsign "$built" "$trust/installer-publisher-unsigned.exe"
    sign second "$trust/installer-publisher-unsigned.exe" "$trust/installer-resigned.exe"
    built=$(MINI_SIGN_CERT="$trust/publisher.pem" MINI_SIGN_KEY="$trust/publisher.key" \
        MINI_PUBLISHER_KEY_PINS="$(cat "$trust/second.pin")" \
        "$here/../../scripts/windows-build" "$MINI_WINE_RELEASE_BUILD")
    cp "$built" "$trust/installer-pinned.exe"
    echo "releases built in $MINI_WINE_RELEASE_BUILD"
}

case "${1:-}" in
prepare)
    prepare
    exit 0
    ;;
release-builds)
    release_builds
    exit 0
    ;;
cleanup)
    rm -rf "$trust"
    exit 0
    ;;
esac

# shellcheck source=fixture.sh
. "$here/fixture.sh"
[ -f "$trust/installer-publisher.exe" ] || fail "no signed programs in $trust (the prepare step did not run)"

probe() {
    "$wine" "${MINI_WINE_TRUSTPROBE:?}" "$@" | tr -d '\r'
}

# The publisher's root, trusted by the machine as the real one is on the users' machines.
import_root() {
    probe import-root "$(winepath -w "$trust/root.der")" || fail "the root was not imported"
}

# wait_debug LINE: the program writes LINE to its output within 30 s.
wait_debug() {
    for _ in $(seq 1 300); do
        grep -qF -- "$1" "$log" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "run $run: no debug line with '$1'"
}

case_publisher() {
    local installer="$1" program="$2" code="$3" line="$4"
    [ -f "$trust/installer-$installer.exe" ] || fail "no installer-$installer.exe (its build did not run)"
    cp "$trust/installer-$installer.exe" "$app/mini-installer.exe"
    # Whoever serves the program serves a checksum file that fits it.
    mkdir -p "$(dirname "$served")"
    cp "$trust/setup-$program.exe" "$served"
    "$root/scripts/demo-server" checksum "$server" || fail "no checksum file"
    start_display
    start_server "$(stat -c %s "$served")"
    import_root
    start_installer
    next
    if [ "$code" -eq 0 ]; then
        expect_exit 0
        expect_setup_started
        expect_same_as_served
    else
        answer "$errorTitle" Return
        expect_exit "$code"
        expect_setup_not_started
        # Nothing left to be found complete by the next run.
        [ ! -e "$setup" ] || fail "run $run: the refused setup program is still on disk"
        [ ! -e "$record" ] || fail "run $run: its checksum record is still on disk"
    fi
    expect_debug "$line"
}

# The check names the file by its path but reads it through the handle held since the
# digest was checked: a path and a handle of different files show which one is read.
case_held_handle() {
    local signed unsigned verdict
    signed=$(winepath -w "$trust/setup-publisher.exe")
    unsigned=$(winepath -w "$trust/setup-unsigned.exe")
    verdict=$(probe verify "$unsigned" "$signed")
    grep -qx "verdict=valid" <<<"$verdict" || fail "the signed file read as: $verdict"
    grep -qx "signer=Vantori" <<<"$verdict" || fail "the signed file read as: $verdict"
    # The key's digest is the one openssl gives for the certificate: the pins' form.
    grep -qx "key-sha256=$(cat "$trust/publisher.pin")" <<<"$verdict" || fail "the signer's key read as: $verdict"
    verdict=$(probe verify "$signed" "$unsigned")
    grep -qx "verdict=no-signature" <<<"$verdict" || fail "the unsigned file read as: $verdict"
}

# The DLLs the program could load that Windows looks for beside it first: every DLL name its
# bytes hold (the import table, the delay-loaded names, names in its code), and those Qt and
# the system ask for by a name without its extension, less the KnownDLLs and the API sets.
foreign_dlls() {
    local known
    known=$(grep -hv '^#' "$root/cmake/knowndlls.txt" "$root/cmake/knowndlls-later.txt")
    {
        strings -a "$1"
        strings -a -el "$1"
        printf '%s\n' uxtheme.dll dwmapi.dll uiautomationcore.dll comctl32.dll d3d9.dll d3d11.dll dxgi.dll \
            d3dcompiler_47.dll opengl32.dll dwrite.dll version.dll winhttp.dll
    } | grep -ioE '[a-z0-9_-]+\.(dll|drv)' | tr 'A-Z' 'a-z' | grep -vE '^(api|ext)-ms-' | sort -u \
        | grep -vxF -f <(printf '%s\n' "$known")
}

# plant FOLDER NAME...: a stand-in for each DLL in FOLDER, exporting every function of the
# system's DLL of that name (as its import library lists them).
plant() {
    local folder="$1" name library
    shift
    "${MINI_MINGW_CXX:?}" -c -Os "$here/standin.cpp" -o "$work/standin.o"
    for name in "$@"; do
        library=$("$MINI_MINGW_CXX" -print-file-name="lib${name%.*}.a")
        {
            echo "LIBRARY $name"
            echo "EXPORTS"
            if [ -f "$library" ]; then
                x86_64-w64-mingw32-nm -g "$library" | sed -n 's/^[0-9a-f]* T \(.*\)$/    \1 = standinStub/p'
            fi
        } > "$work/$name.def"
        "$MINI_MINGW_CXX" -shared -o "$folder/$name" "$work/standin.o" "$work/$name.def" -nostdlib \
            -Wl,-e,DllMain -lkernel32 || fail "no stand-in for $name"
    done
}

# Every DLL the signed program could load, planted beside it with the load order Windows has
# for a DLL that is not a KnownDLL (the program's folder first): a whole run, both signature
# checks included, loads none of them at the program's request, and its import table (which
# the loader resolves before the program runs) names KnownDLLs only. Wine's own DLLs load a
# few by themselves (version.dll, uxtheme.dll) that Windows' do not: their marks name no
# module of the program and are only shown. The control, a program that loads them by name
# from the same folder, shows that each stand-in is found and names who asked.
case_planted_dlls() {
    local program="$trust/installer-publisher.exe" names overrides name mark imported known foreign=""
    known=$(grep -v '^#' "$root/cmake/knowndlls.txt")
    imported=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
    for name in $imported; do
        grep -qxF "$name" <<<"$known" || foreign="$foreign $name"
    done
    [ -z "$foreign" ] || fail "the import table names DLLs that are not KnownDLLs:$foreign"

    names=$(foreign_dlls "$program")
    [ -n "$names" ] || fail "no DLL to plant"
    echo "planted:" $names
    # shellcheck disable=SC2086
    plant "$app" $names
    overrides=$(sed -e 's/\.dll$//' <<<"$names" | paste -sd,)
    cp "${MINI_WINE_LOADBYNAME:?}" "$app/loadbyname.exe"
    # shellcheck disable=SC2086
    WINEDLLOVERRIDES="$overrides=n,b" "$wine" "$app/loadbyname.exe" $names > "$work/control.log" 2>&1 \
        || fail "the control did not run: $(tr -d '\r' < "$work/control.log")"
    for name in $names; do
        mark="$app/$name.loaded"
        [ -e "$mark" ] || fail "the control asked for $name, but its stand-in left no mark"
        grep -qi '^by .*\\loadbyname\.exe' "$mark" || fail "the control's load of $name reads: $(cat "$mark")"
    done
    rm -f "$app"/*.loaded
    # The wine processes the control started (its desktop among them) go with it.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true

    cp "$program" "$app/mini-installer.exe"
    mkdir -p "$(dirname "$served")"
    cp "$trust/setup-publisher.exe" "$served"
    "$root/scripts/demo-server" checksum "$server" || fail "no checksum file"
    start_display
    start_server "$(stat -c %s "$served")"
    import_root
    export WINEDLLOVERRIDES="$overrides=n,b"
    launch
    # A stand-in that was loaded refuses to stay: the program may not get as far as its window.
    window=$(wait_window "$welcomeTitle" 60) || { fail_on_planted_loads; fail "run $run: no welcome window"; }
    next
    expect_exit 0
    expect_setup_started
    expect_debug "Publisher check passed"
    fail_on_planted_loads
}

# The marks of the planted stand-ins: a load at the program's request fails the case.
fail_on_planted_loads() {
    local mark
    for mark in "$app"/*.loaded; do
        [ -e "$mark" ] || continue
        if grep -qi '^by .*\\mini-installer\.exe' "$mark"; then
            fail "$(basename "$mark" .loaded), planted beside the program, was loaded at its request: $(cat "$mark")"
        fi
        echo "loaded by wine itself, not at the program's request: $(basename "$mark" .loaded) ($(head -n 1 "$mark"))"
    done
}

# Another process of the same user, without administrator rights, renames the running
# release's file and puts a program built without keys at its path, then an unsigned setup
# program is served: what the release trusts was compiled into it, so whatever stands at its
# path now, the unsigned setup program is refused.
case_renamed_installer() {
    cp "$trust/installer-publisher.exe" "$app/mini-installer.exe"
    mkdir -p "$(dirname "$served")"
    cp "$trust/setup-unsigned.exe" "$served"
    "$root/scripts/demo-server" checksum "$server" || fail "no checksum file"
    start_display
    start_server "$(stat -c %s "$served")"
    import_root
    start_installer
    local appWin
    appWin=$(winepath -w "$app")
    "$wine" cmd /c move "$appWin\\mini-installer.exe" "$appWin\\renamed.exe" > "$work/move.log" 2>&1 || true
    if [ -e "$app/renamed.exe" ]; then
        echo "the running program's file was renamed; an unsigned one takes its place"
        cp "$trust/installer-unsigned.exe" "$app/mini-installer.exe"
    fi
    next
    answer "$errorTitle" Return
    expect_exit 6
    expect_setup_not_started
    expect_debug "Publisher check failed: no signature"
}

case_version_info() {
    local parts version actual expected
    IFS=. read -r -a parts <<<"${MINI_PROJECT_VERSION:?}"
    while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
    version="${parts[0]}.${parts[1]}.${parts[2]}.${parts[3]}"
    expected="fixed FileVersion=$version
fixed ProductVersion=$version
CompanyName=Vantori
FileDescription=Vantori Zoroduz Application Installer
FileVersion=$version
InternalName=mini-installer
LegalCopyright=Copyright (C) 2026 Vantori
OriginalFilename=mini-installer.exe
ProductName=Vantori Zoroduz Application for Pello
ProductVersion=$version"
    # As built, and as shipped: the signature leaves the resource alone.
    for program in "$app/mini-installer.exe" "$trust/installer-publisher.exe"; do
        actual=$("$wine" "${MINI_WINE_VERSIONINFO:?}" "$(winepath -w "$program")" | tr -d '\r') \
            || fail "no version resource in $program: $actual"
        [ "$actual" = "$expected" ] || fail "the version resource of $program reads:
$actual"
    done
}

# The running program names its style; the progress page, with its buttons and bar, is kept
# as a picture.
case_style() {
    start_display
    serve_recorder 4000000
    start_server 4000000 200k
    start_installer
    wait_debug "Widget style: windowsvista"
    next
    wait_window "$progressTitle" 30 >/dev/null || fail "run $run: no progress page"
    wait_size "$setup" 300000
    mkdir -p "$screenshots"
    import -display "$DISPLAY" -window "$window" "$screenshots/style.png"
    click "$window" "$cancelX" "$buttonY"
    answer "$appName" y
    expect_exit 0
}

name="${1:?usage: release-case.sh CASE [ARGUMENTS]}"
shift
declare -F "case_${name//-/_}" >/dev/null || { echo "no case '$name'" >&2; exit 2; }
"case_${name//-/_}" "$@"
echo "PASS: $name $*"
