#!/usr/bin/env bash
# Start of the console to a usable login window (offscreen), on an existing installation
# folder: the median of several runs. Usage: bench/startup.sh [build folder] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$build/src/app/halvern-console" --home "$home" --summary > /dev/null
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  QT_QPA_PLATFORM=offscreen HALVERN_EXIT_WHEN_READY=1 "$build/src/app/halvern-console" --home "$home" 2>/dev/null
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start to login window, ms: ${sorted[*]}"
echo "median: ${sorted[$(( runs / 2 ))]} ms"
