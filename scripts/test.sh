#!/usr/bin/env bash
# Check the layer walls, then set-up, configure, build, and run every test under a virtual X
# server.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/check-layers.sh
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
# The run's output is kept to name, at the end, every test that passed only on its rerun: a
# hiccup that keeps coming back is a fault of its own.
run_log="$(mktemp)"
trap 'rm -f "$run_log"' EXIT
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 180 --repeat until-pass:2 \
    2>&1 | tee "$run_log" || status=$?

# ctest reports each run of a test as "Test #<n>: <name> ...", "***<why>" for a failure and
# "Passed" for a pass; a pass after a failure of the same test is a pass on the rerun.
passed_on_rerun="$(awk '
    /Test +#[0-9]+: / {
        name = $0
        sub(/^.*Test +#[0-9]+: /, "", name)
        sub(/ .*$/, "", name)
        if ($0 ~ /\*\*\*/) failed[name] = 1
        else if ($0 ~ / Passed +[0-9.]+ sec/ && name in failed) print name
    }' "$run_log")"

if [ -n "$passed_on_rerun" ]; then
    echo
    echo "Passed only on their rerun:"
    echo "$passed_on_rerun" | sed 's/^/    /'
fi

exit "$status"
