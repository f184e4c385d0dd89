#!/usr/bin/env bash
# Runs the services' benchmarks in a sandboxed HOME (they write into the local store), with
# a build in "build" (or $VEXO_BUILD_DIR):
#     benchmarks/run-services-benchmarks.sh [catalogue] [download] [latency] [progress]
# catalogue: refresh of 1,000 and 10,000 products (goal: 10,000 under 10 times 1,000).
# download: disk images of 256 MiB and 2 GiB through an installation job until it has checked
# the image whole, JUCE's download task and curl, unthrottled and at 100 MiB/s (goals: at least
# 0.9 of curl's throughput at 100 MiB/s, 0.8 unthrottled). The 2 GiB image is held in memory by
# the backend program and written three times to disk.
# latency: 20 sequential connection probes on loopback with juce::URL, through the app's
# ApiManager, and with curl (goal: a median under 20 ms).
# progress: the progress reports of a slow body through the kit's file download, and those the
# installation queue's listeners receive of a product image at 20 kB/s and 100 kB/s (goal: at
# least one a second) and at 100 MiB/s (goal: at most about ten a second).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${VEXO_BUILD_DIR:-build}"
sandbox="$(mktemp -d /tmp/vexo-benchmark-XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox"/{home,config,data,cache,tmp,run}
chmod 700 "$sandbox/run"

export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" TMPDIR="$sandbox/tmp" XDG_RUNTIME_DIR="$sandbox/run"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/run/no-session-bus"

what=("$@")
[ ${#what[@]} -eq 0 ] && what=(catalogue download latency progress)

for benchmark in "${what[@]}"; do
    case "$benchmark" in
        catalogue)
            for count in 1000 10000; do
                rm -rf "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" && mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
                "$build_dir/benchmarks/catalogue_benchmark" "$count"
            done ;;
        download)
            "$build_dir/benchmarks/download_benchmark" "$build_dir/tools/devbackend/vexo-devbackend" ;;
        latency)
            "$build_dir/benchmarks/probe_latency_benchmark" ;;
        progress)
            "$build_dir/benchmarks/download_progress_benchmark" ;;
        *)
            echo "unknown benchmark: $benchmark" >&2; exit 2 ;;
    esac
done
