#!/usr/bin/env bash
# Peak memory of one large transfer through the HTTP client into a file: serves a
# setup program of SIZE_MIB (default 1024) with scripts/demo-server and fetches it
# with build/bench/httpfetch under /usr/bin/time -v.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size_mib="${SIZE_MIB:-1024}"
work="$(mktemp -d)"
cleanup() {
    "$root/scripts/demo-server" stop "$work/server"
    rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/demo-server" start "$work/server" "$((size_mib * 1024 * 1024))" 0 >/dev/null
served="$work/server/www/vantoriconnect/PC/QuibWorldLatest.exe"

/usr/bin/time -v "$root/build/bench/httpfetch" "$("$root/scripts/demo-server" url "$work/server")" "$work/out.bin" \
    2> "$work/time.txt"
cmp "$served" "$work/out.bin"
grep -E "Maximum resident set size|Elapsed" "$work/time.txt"
