#!/usr/bin/env bash
# Upload of stored call records end to end: the emulated exchange holds N records and sends
# them back to back (--gap 0); the headless console on a fresh installation folder asks for
# them, stores each (durably: WAL, full synchronous writes) and only then asks for their
# release. Prints the time from the exchange's first record to the release it receives, and
# records per second, over several runs (median).
#
#   bench/upload.sh [build folder] [records] [runs] [udp|tcp]     (defaults: build 20000 3 tcp)
set -euo pipefail
build=${1:-build}
records=${2:-20000}
runs=${3:-3}
link=${4:-tcp}
sim="$build/tools/pbxsim/halvern-pbxsim"
console="$build/src/app/halvern-console"
work=$(mktemp -d)
simpid="" conpid=""
cleanup() {
  [ -n "$conpid" ] && kill "$conpid" 2>/dev/null || true
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM if sys.argv[1]=="udp" else socket.SOCK_STREAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"; }
ms_of() { # hh:mm:ss.mmm -> milliseconds of the day
  local t=$1
  echo $(( (10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2}) * 1000 + 10#${t:9:3} ))
}

results=()
for run in $(seq "$runs"); do
  home="$work/home$run"
  "$console" --home "$home" --summary >/dev/null
  pbxport=$(free_port "$link")
  if [ "$link" = udp ]; then
    localport=$(free_port udp)
    simlink=(--udp "$pbxport")
    conlink=(--link udp --address 127.0.0.1 --port "$localport" --exchange-port "$pbxport")
  else
    simlink=(--tcp "$pbxport")
    conlink=(--link tcp --address 127.0.0.1 --exchange-port "$pbxport")
  fi
  "$sim" "${simlink[@]}" --stored "$records" --gap 0 --calls-per-minute 0 --clock-report 0 --trace \
    >"$work/sim$run.log" 2>&1 &
  simpid=$!
  sleep 0.5
  "$console" --headless --home "$home" "${conlink[@]}" --upload 1 >"$work/con$run.log" 2>&1 &
  conpid=$!
  for _ in $(seq 1200); do
    grep -q "RX FE 67 FB" "$work/sim$run.log" && break
    sleep 0.1
  done
  kill "$conpid" 2>/dev/null || true
  wait "$conpid" 2>/dev/null || true
  kill "$simpid" 2>/dev/null || true
  wait "$simpid" 2>/dev/null || true
  conpid="" simpid=""
  first=$(grep -m1 " TX FA 62 " "$work/sim$run.log" | cut -d' ' -f1)
  release=$(grep -m1 "RX FE 67 FB" "$work/sim$run.log" | cut -d' ' -f1 || true)
  requests=$(grep -c "RX FE 66 FB" "$work/sim$run.log" || true)
  stored=$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from t_callbill where valid=1").fetchone()[0])' "$home/Data/SYSTEM.db")
  if [ -z "$release" ]; then
    echo "run $run: no release within 120 s ($stored records stored, $requests requests)"
    continue
  fi
  ms=$(( $(ms_of "$release") - $(ms_of "$first") ))
  [ "$ms" -le 0 ] && ms=1
  rate=$(( records * 1000 / ms ))
  echo "run $run: $records records, first record to release ${ms} ms, $rate records/s, $stored stored, $requests request(s)"
  results+=("$rate")
done
[ ${#results[@]} -gt 0 ] || exit 1
sorted=($(printf '%s\n' "${results[@]}" | sort -n))
echo "median: ${sorted[$(( ${#sorted[@]} / 2 ))]} records/s ($link, $records records, --gap 0)"
