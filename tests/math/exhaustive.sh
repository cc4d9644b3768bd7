#!/usr/bin/env bash
# Every float of every input set: the C library against the portable functions (Linux build),
# in 16 ranges per set on JOBS processes. With a Windows build, also the digest of each range
# from orvex_mathcheck.exe under Wine against the Linux build's. On 8 processes the comparison
# takes about 15 minutes, the digests about 20 more.
#   tests/math/exhaustive.sh BUILD_DIR [WINDOWS_BUILD_DIR] [JOBS]
set -euo pipefail
build=$1
windows=${2:-}
jobs=${3:-8}
check=$build/bin/orvex_mathcheck
work=$(mktemp -d)
finish() {
  if [ -n "$windows" ]; then wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
for f in sin cos tan sqrt pow-10 pow-1e7 pow-e pow-176400 pow-2 pow-semitone pow-q exp-semitone exp-semitone-unfused; do
  for i in $(seq 0 15); do echo "$f $((i << 28))"; done
done > "$work/ranges"

run() { # MODE PROGRAM...: each range of $work/ranges on its own process, one line each
  local mode=$1
  shift
  while read -r f first; do
    local env=
    [ "$f" = exp-semitone-unfused ] && env=GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA
    printf 'env %s %s %s %s %s 268435456\n' "$env" "$(printf '%q ' "$@")" "$mode" "$f" "$first"
  done <"$work/ranges" | xargs -P "$jobs" -I{} sh -c '{}'
}

status=0
echo "comparing the C library with the portable functions on every float"
if ! run compare "$check" >"$work/compare"; then status=1; fi
grep -v ': 0 differences' "$work/compare" || true
if [ -n "$windows" ]; then
  echo "comparing the Windows build's results with the Linux build's on every float"
  export WINEPREFIX=$work/prefix WINEDEBUG=-all
  (unset DISPLAY; wineboot -i >/dev/null 2>&1; wineserver -w)
  wineserver -p # one server for every run: a new client must not meet a server on its way out
  run digest "$check" | sort >"$work/linux"
  run digest wine "$windows/bin/orvex_mathcheck.exe" | tr -d '\r' | sort >"$work/windows"
  if ! diff "$work/linux" "$work/windows"; then status=1; fi
fi
[ $status = 0 ] && echo "all equal"
exit $status
