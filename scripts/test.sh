#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test tier. ORVEX_JOBS sets how many
# jobs the builds and the tests run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ORVEX_JOBS:-$(nproc)}
export ORVEX_JOBS=$jobs
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs" -LE plugin)

# Plugin tier: the LV2 bundle in the project's lilv host (the bytes of orvex render --block N,
# instances, state, song mode, no allocation in run()), lv2_validate, cmake --install, and jalv
# on a JACK server of its own (dummy driver) fed by a JACK MIDI client.
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs" -L plugin)

# Windows tier (bits): orvex.exe and the maths checker, cross-built, under Wine give the Linux
# build's bytes: fixture blocks and renders in both variants, the embedded piece in both
# variants, the engine's C-library maths.
bash scripts/build-windows.sh orvex orvex_mathcheck >/dev/null
bash tests/windowsbits/run.sh build-windows/bin build "$jobs"

# Windows tier (programs): player.exe and miniplayer.exe under Wine, through a PulseAudio null
# sink, ESC in a Wine desktop on Xvfb, and without a sound device; orvex.exe's standard streams.
bash scripts/build-windows.sh player miniplayer >/dev/null
bash tests/windowsprograms/run.sh build-windows/bin build

# ---- Sanitizers (clang) ---------------------------------------------------------------
# The unit and tool tests (CTest label "sanitizers") built with the address and
# undefined-behaviour sanitizers into build-asan/ (without the vptr check: the platform
# library has no RTTI); every report fails its test.
sanitize="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer"
bash scripts/clangbuild.sh build-asan "$sanitize" orvex orvex_unit_tests orvex_mini_tests orvex_tool_tests \
    orvex_lv2 orvex_plugin_tests
(cd build-asan && ctest --output-on-failure -j "$jobs" -L sanitizers)
(cd build-asan && ctest --output-on-failure -j "$jobs" -R '^Plugin\.') # the LV2 plugin in the lilv host
# The Player, its sound buffer and the recorder, the render over two threads (the engine's and
# the tool's), engine instances side by side, live events from another thread and orvex play's
# hand-over from a cue's thread to the stream, whose threads meet, under the thread sanitizer
# in build-tsan/.
bash scripts/clangbuild.sh build-tsan "-fsanitize=thread" orvex orvex_unit_tests orvex_tool_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" \
    -R '^(Player|MemorySoundBuffer|WavRecorder|PipelinedRender)\.|^ToolCommand\.ThreadsGiveTheBytesOfOneThread$|^BothVariants/(EngineInstances|LiveEvents|StreamSwitch)\.')

# ---- Fuzzing (clang's libFuzzer) ------------------------------------------------------
# Each target for 20 s; scripts/fuzz.sh says more, and runs longer when asked.
bash scripts/fuzz.sh 20

# ---- Web tier -----------------------------------------------------------------------------
# The page built with emscripten into build-web/site/, served on 127.0.0.1 and driven in
# headless chromium by playwright-core: its offline render gives the native tool's bytes (the
# piece's first 60 s and every fixture, calls of 128 frames), play sounds and moves on, an
# error shows at its line and the fixed version plays on from where the music was.
bash scripts/build-web.sh >/dev/null
bash tests/web/run.sh build-web/site build/bin/orvex
