#!/usr/bin/env bash
# Set-up, build, then start the development backend on loopback and the app against it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# Only the two programs this command runs; ./scripts/test.sh builds the tests and benchmarks.
build_dir="${VEXO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build_dir" --parallel "$(nproc)" --target DozezudoVovizi vexo-devbackend

# The backend lives exactly as long as the app: closing the window ends both.
backend_output="$(mktemp)"
"$build_dir/tools/devbackend/vexo-devbackend" > "$backend_output" &
backend=$!
trap 'kill "$backend" 2>/dev/null || true; wait "$backend" 2>/dev/null || true; rm -f "$backend_output"' EXIT

# The backend names its address once it listens, or ends with its reason (a port taken by
# another program, for one) on the console.
until grep -q "Development backend at" "$backend_output"; do
    if ! kill -0 "$backend" 2>/dev/null; then
        echo "The development backend did not start; the app is not started either." >&2
        exit 1
    fi
    sleep 0.1
done
cat "$backend_output"

echo "Sign in with the demo account lena.marsh@example.com, password velvet-Harbor-42."
"$build_dir/DozezudoVovizi_artefacts/Debug/Quarvel Dozezudo Vovizi"
