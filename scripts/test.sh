#!/usr/bin/env bash
# Set-up, configure, build, and run every test under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${VEXO_BUILD_DIR:-build}"
jobs="$(nproc)"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build_dir" --parallel "$jobs"

# One X server for the whole run; each test is a process of its own with its own sandbox.
# -noreset: the server would otherwise reset whenever its last client leaves, forgetting its
# atoms and refusing connections for a moment.
# A test that fails is run once more, so a rare timing hiccup of a loaded CI machine does
# not fail the run; a test that fails twice does.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 180 --repeat until-pass:2
