#!/usr/bin/env bash
# Set-up, build, then start the development backend on loopback and the app against it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${VEXO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build_dir" --parallel "$(nproc)"

# The backend lives exactly as long as the app: closing the window ends both.
"$build_dir/tools/devbackend/vexo-devbackend" &
backend=$!
trap 'kill "$backend" 2>/dev/null || true; wait "$backend" 2>/dev/null || true' EXIT

echo "Sign in with the demo account lena.marsh@example.com, password velvet-Harbor-42."
"$build_dir/DozezudoVovizi_artefacts/Debug/Quarvel Dozezudo Vovizi"
