#!/usr/bin/env bash
# Configures DIR as a clang build whose compiles and links all take FLAGS (the sanitizer and
# fuzzing builds of the test command), then builds the targets named, ORVEX_JOBS at a time
# (default: every core). Options for cmake may follow the targets after "--".
# Usage: scripts/clangbuild.sh DIR FLAGS TARGET... [-- CMAKE-OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1 flags=$2
shift 2
targets=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=(--target "$1"); shift; done
shift $(($# > 0 ? 1 : 0))
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >/dev/null
cmake --build "$dir" -j "${ORVEX_JOBS:-$(nproc)}" "${targets[@]}" >/dev/null
