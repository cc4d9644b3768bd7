#!/usr/bin/env bash
# Builds the libFuzzer targets with clang's address and undefined-behaviour sanitizers into
# build-fuzz/ and runs each for SECONDS (default 20): block -> engine -> render in both
# variants, source -> compile, block -> dump -> compile, and the MIDI file reader. Each starts
# from the seeds the build makes from the repository's track sources and from what earlier
# runs kept in build-fuzz/corpus/. Any crash, leak, timeout or sanitizer report fails the run; the input
# that caused it is kept in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]   targets: render compile roundtrip midi
#        a long run, e.g.: scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(render compile roundtrip midi)

# The platform library is built without RTTI, so the vptr check stays off.
sanitize="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
bash scripts/clangbuild.sh build-fuzz "$sanitize -fsanitize=fuzzer-no-link" "${targets[@]/#/fuzz_}" fuzz_seeds \
    -- -DORVEX_FUZZ=ON

cd build-fuzz
mkdir -p findings
for target in "${targets[@]}"; do
    seeds=fuzz-seeds/blocks
    [ "$target" = compile ] && seeds=fuzz-seeds/sources
    [ "$target" = midi ] && seeds=fuzz-seeds/midi
    mkdir -p "corpus/$target"
    # -timeout: one input may take 10 s; -rss_limit_mb: what a run may hold in all.
    if ! UBSAN_OPTIONS=print_stacktrace=1 "bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2560 -max_len=131072 -artifact_prefix=findings/ "corpus/$target" "$seeds" \
        >"fuzz_$target.log" 2>&1; then
        tail -40 "fuzz_$target.log"
        echo "fuzz_$target failed: see build-fuzz/fuzz_$target.log and build-fuzz/findings/" >&2
        exit 1
    fi
    echo "fuzz_$target: $(grep -E "^Done [0-9]+ runs" "fuzz_$target.log")"
done
