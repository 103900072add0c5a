#!/usr/bin/env bash
# Instructions per request of the staged corvane (stage.sh) under callgrind,
# beside beast-json under the same load, in one run. Counted instructions do
# not depend on what else the machine runs, unlike wall-clock rates. Each
# variant: 200 requests to warm up, the counters zeroed, N requests on one
# keep-alive connection, the counters dumped; every thread of the process
# counts (the I/O threads' share and the log writer's are printed apart).
#
#   bench/web/callgrind.sh [BUILD_DIR]        N=2000 by default
#   KEEP=DIR keeps each variant's profile there (cg.VARIANT) for
#   callgrind_annotate.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
n=${N:-2000}
work=$(mktemp -d)
. "$root/bench/web/lib.sh"
anchor=$(beast_anchor)
client=$root/bench/web/fixed_client.py

# measure NAME PATH PORT PID: prints total, I/O-thread and writer instructions per request.
measure() {
  local name=$1 path=$2 port=$3 pid=$4
  wait_answer "$port" "$path" || true
  python3 "$client" "$port" "$path" 200 2>/dev/null
  callgrind_control -z "$pid" >/dev/null 2>&1
  python3 "$client" "$port" "$path" "$n" 2>/dev/null
  callgrind_control -d "$pid" >/dev/null 2>&1
  sleep 0.5
  local f
  f=$(ls -t "$work"/cg."$name".*.* | head -1)
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$f" "$KEEP/cg.$name"; fi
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
for v in version progress shipped; do
  variant "$v"
  start_staged "$work/$v" "$level" "$build" valgrind --tool=callgrind --callgrind-out-file="$work/cg.$v.%p"
  results+=("$(measure "$v" "$path" "$port" "$pid")")
  kill "$pid" "$sim" 2>/dev/null || true
  wait "$pid" "$sim" 2>/dev/null || true
done
base=$(echo "${results[0]}" | awk '{print $2}')
printf "%-9s %12s %12s %12s %8s\n" variant "instr/req" "I/O threads" "log writer" "x beast"
for r in "${results[@]}"; do
  echo "$r" | awk -v b="$base" '{ printf "%-9s %12d %12d %12d %7.2fx\n", $1, $2, $3, $4, $2 / b }'
done
