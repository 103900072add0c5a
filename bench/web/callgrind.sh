#!/usr/bin/env bash
# Instructions per request of the staged corvane (stage.sh) under callgrind,
# beside beast-json under the same load, in one run. Counted instructions do
# not depend on what else the machine runs, unlike wall-clock rates. Each
# variant: 200 requests to warm up, the counters zeroed, N requests on one
# keep-alive connection, the counters dumped; every thread of the process
# counts (the I/O threads' share and the log writer's are printed apart).
#
#   bench/web/callgrind.sh [BUILD_DIR]        N=2000 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
n=${N:-2000}
anchor=${ANCHORS_BIN:-/tmp/anchors-bin}/beast-json
if [ ! -x "$anchor" ]; then
  for a in ${ANCHORS:-} "$root/../shared/anchors" "$root/../../shared/anchors" /work/shared/anchors; do
    [ -f "$a/beast-json/build.sh" ] && { bash "$a/beast-json/build.sh" >/dev/null; break; }
  done
fi
[ -x "$anchor" ] || { echo "callgrind.sh: no beast-json anchor (set ANCHORS)" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
client=$root/bench/web/fixed_client.py

# measure NAME PATH PORT PID: prints total, I/O-thread and writer instructions per request.
measure() {
  local name=$1 path=$2 port=$3 pid=$4 i
  for i in $(seq 600); do curl -s -o /dev/null "http://127.0.0.1:$port$path" && break; sleep 0.1; done
  python3 "$client" "$port" "$path" 200 2>/dev/null
  callgrind_control -z "$pid" >/dev/null 2>&1
  python3 "$client" "$port" "$path" "$n" 2>/dev/null
  callgrind_control -d "$pid" >/dev/null 2>&1
  sleep 0.5
  local f
  f=$(ls -t "$work"/cg."$name".*.* | head -1)
  callgrind_annotate --inclusive=yes --auto=no --threshold=100 "$f" 2>/dev/null | awk -v n="$n" -v name="$name" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
    /io_context::run\(\)/ && !io { gsub(",", "", $1); io = $1 }
    /thread_pool::worker_loop_/ && !wr { gsub(",", "", $1); wr = $1 }
    END { if (!io) io = total; printf "%s %d %d %d\n", name, total / n, io / n, wr / n }'
}

results=()
port=$(free_port)
valgrind --tool=callgrind --callgrind-out-file="$work/cg.beast.%p" "$anchor" "$port" 4 >/dev/null 2>&1 &
pid=$!
pids+=($pid)
results+=("$(measure beast /tessil/v1/corvane/version "$port" "$pid")")
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
for variant in "version error /tessil/v1/corvane/version" \
               "progress error /tessil/v1/corvane/trellum/upgrade/progress" \
               "shipped shipped /tessil/v1/corvane/version"; do
  set -- $variant
  dir=$work/$1
  "$root/bench/web/stage.sh" "$dir" "$2" "$build"
  port=$(free_port)
  https=$(free_port)
  (cd "$dir" && exec $(cat sim.cmd) </dev/null >sim.out 2>&1) &
  sim=$!
  pids+=($sim)
  sleep 0.3
  (cd "$dir" && exec valgrind --tool=callgrind --callgrind-out-file="$work/cg.$1.%p" \
     ./corvane -port="$port" -httpsPort="$https" >cv.out 2>cv.err) &
  pid=$!
  pids+=($pid)
  results+=("$(measure "$1" "$3" "$port" "$pid")")
  kill "$pid" "$sim" 2>/dev/null || true
  wait "$pid" "$sim" 2>/dev/null || true
done
base=$(echo "${results[0]}" | awk '{print $2}')
printf "%-9s %12s %12s %12s %8s\n" variant "instr/req" "I/O threads" "log writer" "x beast"
for r in "${results[@]}"; do
  echo "$r" | awk -v b="$base" '{ printf "%-9s %12d %12d %12d %7.2fx\n", $1, $2, $3, $4, $2 / b }'
done
