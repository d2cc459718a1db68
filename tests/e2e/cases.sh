#!/usr/bin/env bash
# shellcheck disable=SC2154 # the fixture sets the case's names and paths
# The end-to-end cases both drivers run: sourced after a fixture, by tests/e2e/run-case.sh
# (the Linux program) and tests/wine/run-case.sh (the Windows program under wine).
#
# What differs between the two, the fixture supplies:
#   start_installer      starts the program and sets $window to its welcome page
#   make_setup SIZE      the setup program start_server hands out, one that records its arguments
#   $folder $setup $record $checksumTmp
#                        the download folder and its files, as this machine sees them
#   $setupShown          the setup file's name as the program writes it in its debug lines
#   $arguments $setupArguments
#                        where the started setup program writes its arguments, and what it must write
#   record_value KEY     a value of the checksum record
#
# The window is driven from the keyboard, the same way on both: Next has the focus on the
# welcome page and keeps it as it turns into Pause (the progress page holds it while the
# button is disabled); Tab moves it between the two buttons, space presses the one that
# has it, Escape asks to cancel.

size=3000000

# A first run on a clean machine: checksum file, then the program, then the start.
fresh_run() {
    start_installer
    next
    expect_exit 0
    expect_setup_started
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 $(stat -c %s "$served") \"-\""
}

# Into the download folder, verified, recorded and handed to the setup program.
case_fresh() {
    start_display
    start_server "$size"
    fresh_run
    expect_same_as_served
    expect_debug "Download complete: $setupShown"
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe.md5 200 "
    [ "$(record_value Content-Length)" = "$size" ] || fail "record size: $(record_value Content-Length)"
    [ "$(record_value MD5)" = "$(served_md5)" ] || fail "record digest: $(record_value MD5)"
    [ ! -e "$checksumTmp" ] || fail "the checksum file was left behind"
}

# The next run finds the program verified: only the checksum file is fetched, the record
# stays as it was, and the program is started again.
case_already_downloaded() {
    start_display
    start_server "$size"
    fresh_run
    local before recordTime
    before=$(program_requests)
    recordTime=$(stat -c %Y.%y "$record")
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_debug "Already downloaded"
    # The second run's own checksum file.
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe.md5 200 " 2
    [ "$(program_requests)" = "$before" ] || fail "the program was requested again"
    [ "$(stat -c %Y.%y "$record")" = "$recordTime" ] || fail "the record was rewritten"
}

# The Cancel button and No: the download goes on. Escape and Yes: the program ends with 0
# and the partial file stays; the next run asks for the missing bytes only.
case_cancel_and_continue() {
    # At 1 MB/s: room for two questions and their answers before the last byte.
    local total=10000000
    start_display
    start_server "$total" 1m
    start_installer
    next
    wait_size "$setup" 500000
    press "$window" Tab
    press "$window" space
    answer "$appName" n
    local asked
    asked=$(stat -c %s "$setup")
    wait_size "$setup" $((asked + 300000))
    running "$INSTALLER_PID" || fail "the program ended after No"
    press "$window" Escape
    answer "$appName" y
    expect_exit 0
    expect_setup_not_started
    local partial
    partial=$(stat -c %s "$setup")
    [ "$partial" -gt 0 ] && [ "$partial" -lt "$total" ] || fail "partial file of $partial bytes"
    restart_server
    start_installer
    next
    expect_exit 0
    expect_setup_started
    expect_same_as_served
    expect_debug "Range: bytes=$partial-"
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 206 $((total - partial)) \"bytes=$partial-\""
}

# Pause and Resume: the aborted transfer is continued by a range request from the size on
# disk, and the program arrives whole.
case_pause_resume() {
    start_display
    start_server 4000000 1m
    start_installer
    next
    wait_size "$setup" 500000
    press "$window" space
    # nginx logs the transfer once the client has dropped it.
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 200 "
    local paused
    paused=$(stat -c %s "$setup")
    [ "$paused" -lt 4000000 ] || fail "the transfer was not paused"
    # Pause keeps the focus as it turns into Resume.
    press "$window" space
    expect_exit 0 60
    expect_setup_started
    expect_same_as_served
    expect_debug "Range: bytes=$paused-"
    wait_request "GET /vantoriconnect/PC/QuibWorldLatest.exe 206 $((4000000 - paused)) \"bytes=$paused-\""
}

# The server's program differs from its checksum file: refused with 6, never started.
case_corrupt_download() {
    start_display
    make_setup "$size"
    head -c 4096 /dev/urandom | dd of="$served" bs=4096 seek=300 conv=notrunc status=none
    start_server "$size"
    start_installer
    next
    answer "$errorTitle" Return
    expect_exit 6
    expect_setup_not_started
    expect_same_as_served
}

# run_case NAME: runs case_NAME (dashes for underscores) of either file.
run_case() {
    local name="${1:?usage: run-case.sh CASE}"
    declare -F "case_${name//-/_}" >/dev/null || { echo "no case '$name'" >&2; exit 2; }
    "case_${name//-/_}"
    echo "PASS: $name"
}
