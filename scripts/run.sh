#!/usr/bin/env bash
# Set-up, build, then start the development backend on loopback and the app against it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${VEXO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build_dir" --parallel "$(nproc)"

"$build_dir/tools/devbackend/vexo-devbackend" &
backend=$!
trap 'kill "$backend" 2>/dev/null || true' EXIT

app="$(find "$build_dir" -type f -name 'Quarvel Dozezudo Vovizi' -perm -u+x | head -n 1)"
if [ -n "$app" ]; then
    "$app"
else
    echo "The app is not built yet; the development backend runs until Ctrl-C."
    wait "$backend"
fi
