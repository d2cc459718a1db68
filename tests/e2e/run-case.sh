#!/usr/bin/env bash
# End-to-end cases: the real installer under Xvfb, driven with xdotool, against
# nginx on 127.0.0.1: the shared ones (cases.sh) and those only Linux runs.
#   run-case.sh CASE
set -euo pipefail
# shellcheck source=fixture.sh
. "$(dirname "$0")/fixture.sh"
# shellcheck source=cases.sh
. "$(dirname "$0")/cases.sh"

# The Linux name of the shared case.
case_continue_partial() { case_cancel_and_continue; }

# A partial file of the old version must not be continued with the new one's bytes.
case_newer_version() {
    start_display
    start_server "$size"
    fresh_run
    truncate -s 1000000 "$setup"
    "$root/scripts/demo-server" setup "$server" 2500000
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 2500000 \"-\""
    [ "$(record_value Content-Length)" = 2500000 ] || fail "record size: $(record_value Content-Length)"
    [ "$(record_value MD5)" = "$(served_md5)" ] || fail "record digest: $(record_value MD5)"
}

case_corrupt_file() {
    start_display
    start_server "$size"
    fresh_run
    head -c 4096 /dev/urandom | dd of="$setup" bs=4096 seek=300 conv=notrunc status=none
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 $size \"-\""
}

# checksum_refused KIND: the server's checksum file is missing or unreadable.
checksum_refused() {
    start_display
    start_server "$size"
    case "$1" in
    missing) rm "$served.md5" ;;
    garbage) printf '\x89PNG\r\n\x1a\nContent-Length\nMD5 all wrong\n' > "$served.md5" ;;
    esac
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 4
    expect_setup_not_started
    [ ! -e "$checksumTmp" ] || fail "the checksum file was left behind"
    [ "$(program_requests)" = 0 ] || fail "the program was requested"
}
case_checksum_missing() { checksum_refused missing; }
case_checksum_garbage() { checksum_refused garbage; }

case_program_missing() {
    start_display
    start_server "$size"
    rm "$served"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 4
    expect_setup_not_started
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 404 "
    [ "$(stat -c %s "$setup")" = 0 ] || fail "the error page was stored in the setup file"
}

# The checksum file names more bytes than nginx serves, and the partial file on disk
# is already as long as the served one: its range gets 416, so the same run asks for
# the program afresh; that answer announces another length than the checksum file's,
# so it is refused before any of its bytes is stored.
case_range_not_satisfiable() {
    start_display
    start_server "$size"
    sed -i "s/^Content-Length=.*/Content-Length=$((size + 1000))/" "$served.md5"
    mkdir -p "$folder"
    cp "$served.md5" "$record"
    head -c $((size + 10)) /dev/zero > "$setup"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 4
    expect_setup_not_started
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 416 "
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 "
    expect_debug "Range not satisfiable: downloading from the start"
    expect_debug "Not the setup program: Content-Length $size (asked for bytes 0- of $((size + 1000)))"
    # Refused, the answer leaves the file as it was.
    cmp -s "$setup" <(head -c $((size + 10)) /dev/zero) || fail "the setup file changed: $(stat -c %s "$setup") bytes"
}

# nginx redirects a folder's name to the name with a slash: the redirect is not
# followed, its status is named and nothing of its body is stored.
case_program_moved() {
    start_display
    start_server "$size"
    rm "$served"
    mkdir "$served"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 4
    expect_setup_not_started
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 301 "
    expect_debug "Http error 301 - Moved Permanently"
    expect_debug "Redirected to: http://127.0.0.1:$port/vantoriconnect/PC/QuibWorldLatest.exe/"
    [ "$(stat -c %s "$setup")" = 0 ] || fail "the redirect's page was stored in the setup file"
}

# Digests are compared without regard to case: the download is verified, and the
# next run finds it complete.
case_uppercase_digest() {
    start_display
    start_server "$size"
    local digest
    digest=$(served_md5)
    sed -i "s/^MD5=.*/MD5=${digest^^}/" "$served.md5"
    fresh_run
    expect_same_as_served
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_debug "Already downloaded"
    [ "$(program_requests)" = 1 ] || fail "the program was requested again"
}

# A digest that is not 32 hexadecimal digits makes the checksum file unusable: the
# busy box, and what the last run verified stays as it was.
case_malformed_digest() {
    start_display
    start_server "$size"
    fresh_run
    local recordBefore
    recordBefore=$(cat "$record")
    sed -i "s/^MD5=\(.*\).$/MD5=\1/" "$served.md5"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 4
    expect_setup_not_started
    expect_same_as_served
    [ "$(cat "$record")" = "$recordBefore" ] || fail "the record was rewritten"
    [ "$(program_requests)" = 1 ] || fail "the program was requested again"
    [ ! -e "$checksumTmp" ] || fail "the checksum file was left behind"
}

# The line breaks after every third of the body: the run continues by itself, each
# time with a range from the file's size, and starts the verified program.
case_connection_dropped() {
    start_display
    start_server "$size"
    start_cutserver 1000000
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    local program=/vantoriconnect/PC/QuibWorldLatest.exe
    grep -qx "GET $program 200 1000000" "$work/cutserver.log" || fail "the cut server did not break off the program"
    grep -qx "GET $program 206 1000000 bytes=1000000-" "$work/cutserver.log" || fail "no range from the first cut"
    grep -qx "GET $program 206 1000000 bytes=2000000-" "$work/cutserver.log" || fail "no range from the second cut"
    [ "$(grep -c "^GET $program " "$work/cutserver.log")" = 3 ] || fail "the program was asked for again"
    expect_debug "Retrying the setup program in "
}

program=/vantoriconnect/PC/QuibWorldLatest.exe

# expect_continued_from N: the cut server was asked for the rest of the program from byte N.
expect_continued_from() {
    grep -qx "GET $program 206 $((size - $1)) bytes=$1-" "$work/cutserver.log" \
        || fail "not continued from $1: $(grep "^GET $program " "$work/cutserver.log")"
}

# The line goes silent after the first million bytes, the connection still open: the
# request is given up after 20 s without a byte and continued from exactly there.
case_line_goes_silent() {
    start_display
    start_server "$size"
    start_cutserver 1000000 silent
    start_installer
    next
    expect_exit 0 90
    expect_setup_started
    expect_same_as_served
    grep -qx "GET $program 200 1000000" "$work/cutserver.log" || fail "the cut server did not go silent"
    expect_continued_from 1000000
    [ "$(grep -c "^GET $program " "$work/cutserver.log")" = 2 ] || fail "the program was asked for more than twice"
    expect_debug "Nothing arrived for 20000 ms"
}

# A body without a length that the connection's close ends before the program's size:
# a break, continued with a range, not a download to refuse.
case_no_length_ended_early() {
    start_display
    start_server "$size"
    start_cutserver 1000000 nolength
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    expect_continued_from 1000000
}

# The process stands still for 90 s in the middle of the transfer, as on a machine that
# sleeps, and meanwhile the server closes the idle connection. Waking is no stall: the
# transfer is asked again at once, without a box.
case_slept_mid_transfer() {
    start_display
    start_server "$size"
    start_cutserver 1000000 idle
    start_installer
    next
    wait_size "$setup" 1000000
    kill -STOP "$INSTALLER_PID"
    sleep 90
    kill -CONT "$INSTALLER_PID"
    expect_exit 0 60
    expect_setup_started
    expect_same_as_served
    expect_continued_from 1000000
    expect_debug "The installer did not run for "
}

# After the checksum file, the program's server is gone for good: the run keeps asking,
# and once the file has not grown for the stall watch's whole window it ends with the
# box for a connection that failed and exit 6.
case_connection_lost_for_good() {
    start_display
    start_server "$size"
    # Nobody listens on port 1.
    cat > "$app/custom.cfg" <<CFG
[General]
DownloadUrl=http://127.0.0.1:1/vantoriconnect/PC/QuibWorldLatest.exe
DownloadUrlMd5=http://127.0.0.1:$port/vantoriconnect/PC/QuibWorldLatest.exe.md5
Debug=1
CFG
    start_installer
    local started=$SECONDS
    next
    answer "$errorTitle" Return 120
    local took=$((SECONDS - started))
    expect_exit 6
    expect_setup_not_started
    [ "$took" -ge 60 ] && [ "$took" -lt 90 ] || fail "the box came after ${took}s"
    expect_debug "The setup program has not grown for 60 s: no more retries"
    [ "$(grep -c "^Retrying the setup program in " "$log")" -ge 5 ] || fail "too few retries"
}

# A verified download that is no program for this system: the window goes, the
# warning stands alone, exit 8, and the file stays for a later run.
case_setup_not_startable() {
    start_display
    "$root/scripts/demo-server" setup "$server" "$size" raw
    start_server "$size"
    start_installer
    next
    wait_window "$appName" 60 >/dev/null || fail "no box titled '$appName'"
    [ -z "$(xdotool search --onlyvisible --name "^$progressTitle\$" 2>/dev/null)" ] \
        || fail "the window is still shown beside the warning"
    answer "$appName" Return
    expect_exit 8
    expect_setup_not_started
    expect_same_as_served
}

# The setup file cannot be opened for writing: a folder stands in its place.
case_setup_not_writable() {
    start_display
    start_server "$size"
    mkdir -p "$setup"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 3
    expect_setup_not_started
    [ "$(program_requests)" = 0 ] || fail "the program was requested"
}

# A link in place of the setup program, the checksum record, the checksum file or the
# folder itself, pointing outside: refused before any request (exit 3), and neither the
# link nor what it points at is written, emptied, chmod-ed, removed or started.
case_links_in_folder() {
    start_display
    start_server "$size"
    local outside="$work/outside" place before
    mkdir -p "$outside"
    for place in "$setup" "$record" "$checksumTmp" "$folder"; do
        rm -rf "$folder" "$outside"/*
        mkdir -p "$folder"
        printf '#!/bin/sh\necho started > "%s/started"\n' "$outside" > "$outside/target"
        chmod 0600 "$outside/target"
        rm -rf "$place"
        if [ "$place" = "$folder" ]; then
            ln -s "$outside" "$place"
        else
            ln -s "$outside/target" "$place"
        fi
        before=$(stat -c '%a %s %Y' "$outside/target"; readlink "$place")
        start_installer
        next
        answer "$errorTitle" Return
        expect_exit 3
        expect_setup_not_started
        [ "$(stat -c '%a %s %Y' "$outside/target"; readlink "$place")" = "$before" ] \
            || fail "run $run: the link at $place or its target changed"
        [ "$(ls -A "$outside")" = target ] || fail "run $run: written beside the target: $(ls -A "$outside")"
        [ "$(program_requests)" = 0 ] || fail "run $run: the program was requested"
    done
}

# Behind squid, which wants a Basic sign-in (basic_ncsa_auth): the program finds the
# proxy in http_proxy, asks for the user name and password (again after a wrong one), and
# fetches both files through it on that sign-in; three wrong answers end the next run. Squid reaches nginx by a name of its own hosts file: Qt sends a loopback
# name past the proxy. With E2E_SCREENSHOTS=DIR the dialog and the box are kept there
# as proxy-sign-in.png and proxy-refused.png.
start_squid() {
    local dir="$work/squid"
    mkdir -p "$dir"
    openssl passwd -apr1 "$proxyPassword" | sed "s/^/$proxyUser:/" > "$dir/passwd"
    echo "127.0.0.1 downloads.vantori.test" > "$dir/hosts"
    # Squid drops root for its own user, which must reach its files.
    chmod o+x "$work"
    chown -R proxy "$dir"
    for _ in $(seq 1 10); do
        squidPort=$(( 20000 + RANDOM % 40000 ))
        cat > "$dir/squid.conf" <<CONF
http_port 127.0.0.1:$squidPort
pid_filename $dir/squid.pid
cache_log $dir/cache.log
access_log stdio:$dir/access.log squid
coredump_dir $dir
hosts_file $dir/hosts
cache deny all
netdb_filename none
shutdown_lifetime 0 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwd
auth_param basic realm Vantori test proxy
acl signedIn proxy_auth REQUIRED
http_access allow signedIn
http_access deny all
CONF
        squid -N -f "$dir/squid.conf" > "$dir/squid.out" 2>&1 &
        SQUID_PID=$!
        for _ in $(seq 1 100); do
            grep -q "Accepting HTTP Socket connections" "$dir/cache.log" 2>/dev/null && return 0
            running "$SQUID_PID" || break
            sleep 0.1
        done
        stop_squid
    done
    fail "squid did not start; see $dir/cache.log"
}

stop_squid() {
    if [ -n "${SQUID_PID:-}" ]; then
        kill "$SQUID_PID" 2>/dev/null || true
        wait "$SQUID_PID" 2>/dev/null || true
    fi
    SQUID_PID=
}

# sign_in_to_proxy USER PASSWORD [SCREENSHOT]: answers the sign-in dialog from the keyboard.
sign_in_to_proxy() {
    local box
    box=$(wait_window "Proxy sign-in" 60) || fail "run $run: no proxy sign-in dialog"
    xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
    xdotool type --clearmodifiers -- "$1"
    xdotool key --clearmodifiers Tab
    xdotool type --clearmodifiers -- "$2"
    if [ -n "${3:-}" ]; then
        import -display "$DISPLAY" -window "$box" "$3"
    fi
    xdotool key --clearmodifiers Return
    # Gone before the next one (a window of its own) is looked for.
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name '^Proxy sign-in$' 2>/dev/null | grep -qx "$box" || return 0
        sleep 0.1
    done
    fail "run $run: the proxy sign-in dialog stayed"
}

case_proxy_sign_in() {
    proxyUser=reader
    proxyPassword='open sesame 7431'
    start_display
    start_server "$size"
    start_squid
    # errexit off first: the case's own status must reach cleanup, which reads it from $?.
    trap 'status=$?; set +e; stop_squid; (exit $status); cleanup' EXIT
    point_at "http://downloads.vantori.test:$port"
    export http_proxy="http://127.0.0.1:$squidPort"
    local shots="${E2E_SCREENSHOTS:-}"

    # A wrong password, then the right one: asked again, then both files come through.
    start_installer
    next
    sign_in_to_proxy "$proxyUser" "not the password" ${shots:+"$shots/proxy-sign-in.png"}
    sign_in_to_proxy "$proxyUser" "$proxyPassword"
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    grep -q " GET http://downloads.vantori.test:$port/vantoriconnect/PC/QuibWorldLatest.exe.md5 $proxyUser " \
        "$work/squid/access.log" || fail "squid logged no signed-in checksum request"
    grep -q "/200 [0-9]* GET http://downloads.vantori.test:$port/vantoriconnect/PC/QuibWorldLatest.exe $proxyUser " \
        "$work/squid/access.log" || fail "squid logged no signed-in program request"
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 "

    # Three wrong passwords: the warning names the proxy, exit 6.
    rm -rf "$folder"
    start_installer
    next
    local try
    for try in 1 2 3; do
        sign_in_to_proxy "$proxyUser" "wrong $try"
    done
    local box
    box=$(wait_window "$errorTitle" 60) || fail "run $run: no box titled '$errorTitle'"
    if [ -n "$shots" ]; then
        import -display "$DISPLAY" -window "$box" "$shots/proxy-refused.png"
    fi
    press "$box" Return
    expect_exit 6
    expect_setup_not_started
    expect_debug "No sign-in accepted by the proxy 127.0.0.1:$squidPort"

    # Held for the run only.
    if grep -rqF -e "$proxyPassword" -e "not the password" -e "wrong 1" "$work"/run-*.log "$ProgramFiles"; then
        fail "a password was written: $(grep -rlF -e "$proxyPassword" -e "wrong 1" "$work"/run-*.log "$ProgramFiles")"
    fi
}

# spoken_figures: the names AT-SPI gives the progress page's four figures, one a line.
spoken_figures() {
    "${E2E_ATSPINAMES:?}" | grep -E '^(Time elapsed|Time remaining|Speed|Downloaded) ' || true
}

# wait_spoken PATTERN...: waits until a figure's name matches each extended regular expression.
wait_spoken() {
    local spoken pattern missing
    for _ in $(seq 1 60); do
        spoken=$(spoken_figures)
        missing=
        for pattern in "$@"; do
            grep -qE "^$pattern\$" <<<"$spoken" || missing="$pattern"
        done
        [ -z "$missing" ] && return 0
        sleep 0.5
    done
    fail "run $run: no figure read as '$missing'; AT-SPI names: $(tr '\n' '|' <<<"$spoken")"
}

# What a screen reader is told of the four figures: each label's name carries its value
# while the bytes arrive, and the elapsed time goes on in it through a Pause.
case_figures_read_aloud() {
    start_display
    start_session_bus
    start_server 20000000 1m
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    start_installer
    next
    wait_size "$setup" 2000000
    local clock='[0-9]{2}:[0-9]{2}:[0-9]{2}'
    wait_spoken "Time elapsed 00:00:(0[1-9]|[1-5][0-9])" "Time remaining $clock" "Speed [1-9][0-9]*\.[0-9] KB/s" \
        "Downloaded [1-9][0-9]*\.[0-9]/19\.1 MB"
    spoken_figures | grep -qE '^Time remaining 00:00:00$' && fail "the remaining time was read as 00:00:00"
    press "$window" space
    local paused
    paused=$(spoken_figures | sed -n 's/^Time elapsed //p')
    for _ in $(seq 1 40); do
        [ "$(spoken_figures | sed -n 's/^Time elapsed //p')" != "$paused" ] && break
        sleep 0.25
    done
    [ "$(spoken_figures | sed -n 's/^Time elapsed //p')" != "$paused" ] \
        || fail "the elapsed time was read as $paused throughout the pause"
    press "$window" Escape
    answer "$appName" y
    expect_exit 0
}

run_case "${1:-}"
