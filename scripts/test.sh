#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test tier. ORVEX_JOBS sets how many
# jobs the builds and the tests run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVEX_JOBS:-$(nproc)}
export ORVEX_JOBS=$jobs
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs")

# Windows tier (bits): orvex.exe and the maths checker, cross-built, under Wine give the Linux
# build's bytes: fixture blocks and renders in both variants, the embedded piece in both
# variants, the engine's C-library maths.
bash scripts/build-windows.sh orvex orvex_mathcheck >/dev/null
bash tests/windowsbits/run.sh build-windows/bin build "$jobs"

# Windows tier (programs): player.exe and miniplayer.exe under Wine, through a PulseAudio null
# sink, ESC in a Wine desktop on Xvfb, and without a sound device; orvex.exe's standard streams.
bash scripts/build-windows.sh player miniplayer >/dev/null
bash tests/windows/run.sh build-windows/bin build

# ---- Sanitizers (clang) ---------------------------------------------------------------
# The unit and tool tests (CTest label "sanitizers") built with the address and
# undefined-behaviour sanitizers into build-asan/ (without the vptr check: the platform
# library has no RTTI); every report fails its test.
sanitize="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
bash scripts/clangbuild.sh build-asan "$sanitize" orvex orvex_unit_tests orvex_mini_tests orvex_tool_tests
(cd build-asan && ctest --output-on-failure -j "$jobs" -L sanitizers)
# The Player, its sound buffer and the recorder, and the render over two threads (the engine's
# and the tool's), whose threads meet, under the thread sanitizer in build-tsan/.
bash scripts/clangbuild.sh build-tsan "-fsanitize=thread" orvex orvex_unit_tests orvex_tool_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" \
    -R '^(Player|MemorySoundBuffer|WavRecorder|PipelinedRender)\.|^ToolCommand\.ThreadsGiveTheBytesOfOneThread$')

# ---- Fuzzing (clang's libFuzzer) ------------------------------------------------------
# Each target for 20 s; scripts/fuzz.sh says more, and runs longer when asked.
bash scripts/fuzz.sh 20
