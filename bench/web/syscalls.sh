#!/usr/bin/env bash
# System calls per request of the staged corvane (stage.sh) beside beast-json
# under the same short wrk load, pinned as run.sh pins (servers on cores
# 0..THREADS-1, wrk on the next four). perf counts every syscall the process
# enters while wrk runs; the report gives each call's count per request and,
# per thread name, the CPU time taken during the load (from /proc).
#
#   bench/web/syscalls.sh [BUILD_DIR]
#   VARIANTS="version progress" DURATION=3s THREADS=4 bench/web/syscalls.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
threads=${THREADS:-4}
duration=${DURATION:-3s}
variants=${VARIANTS:-version progress}
server_cpus=0-$((threads - 1))
wrk_cpus=$threads-$((threads + 3))
work=$(mktemp -d)
. "$root/bench/web/lib.sh"
anchor=$(beast_anchor)

# Per-thread CPU ticks (utime+stime) by thread name, summed over threads of one name.
thread_ticks() {
  local pid=$1 t
  for t in /proc/"$pid"/task/*; do
    [ -r "$t/stat" ] || continue
    awk '{ s = $0; sub(/^[^(]*\(/, "", s); name = s; sub(/\).*$/, "", name); sub(/^.*\) /, "", s)
           split(s, f, " "); print name "\t" f[12] + f[13] }' "$t/stat" 2>/dev/null || true
  done | awk -F'\t' '{ a[$1] += $2; n[$1]++ } END { for (k in a) print k "\t" n[k] "\t" a[k] }' | sort
}

# measure NAME PATH PORT PID
measure() {
  local name=$1 path=$2 port=$3 pid=$4
  wait_answer "$port" "$path" || true
  taskset -c "$wrk_cpus" wrk -t4 -c64 -d1s "http://127.0.0.1:$port$path" >/dev/null
  thread_ticks "$pid" >"$work/$name.t0"
  perf stat -x, -e 'syscalls:sys_enter_*' -p "$pid" -o "$work/$name.perf" &
  local perf=$!
  sleep 0.2
  taskset -c "$wrk_cpus" wrk -t4 -c64 -d"$duration" --latency "http://127.0.0.1:$port$path" >"$work/$name.wrk"
  kill -INT "$perf"
  wait "$perf" 2>/dev/null || true
  thread_ticks "$pid" >"$work/$name.t1"
  local reqs
  reqs=$(awk '/requests in/ { print $1 }' "$work/$name.wrk")
  echo "== $name: $(grep -E 'Requests/sec' "$work/$name.wrk" | tr -s ' '), p99 $(awk '$1 == "99%" { print $2 }' "$work/$name.wrk"), $reqs requests"
  awk -F, -v n="$reqs" '$1 ~ /^[0-9]+$/ && $1 > 0 { sub("syscalls:sys_enter_", "", $3); total += $1; printf "  %-22s %8.3f\n", $3, $1 / n }
    END { printf "  %-22s %8.3f\n", "TOTAL", total / n }' "$work/$name.perf" | sort -k2 -g -r
  echo "  threads (name count cpu-ticks during the load):"
  join -t$'\t' -a2 "$work/$name.t0" "$work/$name.t1" 2>/dev/null |
    awk -F'\t' '{ if (NF >= 5) d = $5 - $3; else d = $3; if (d > 0) printf "    %-16s %4s %6d\n", $1, (NF >= 5 ? $4 : $2), d }'
}

port=$(free_port)
taskset -c "$server_cpus" "$anchor" "$port" "$threads" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
measure beast /tessil/v1/corvane/version "$port" "$pid"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
for v in $variants; do
  variant "$v"
  start_staged "$work/$v" "$level" "$build" taskset -c "$server_cpus"
  measure "$v" "$path" "$port" "$pid"
  kill "$pid" "$sim" 2>/dev/null || true
  wait "$pid" "$sim" 2>/dev/null || true
done
echo "# load: $(cut -d' ' -f1-3 /proc/loadavg)"
