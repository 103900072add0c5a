#!/usr/bin/env bash
# Load comparison of the web server against a bare Beast handler, both in one
# web_wrk process on 127.0.0.1: wrk runs against each in turn and the summary
# gives requests/s, p99 latency and the ratio of the two rates.
#
#   bench/web/run_wrk.sh [build-dir]            (default: build/default)
#   DURATION=5 CONNECTIONS=64 THREADS=4 ROUNDS=3 bench/web/run_wrk.sh build/h-me
#
# The two servers are measured in turn, ROUNDS times, and each figure is the
# median of its rounds, so that other load on the machine weighs on both alike.
#
# Target: the web server reaches at least 0.5 of the bare rate with p99 under
# 5 ms at 64 connections.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
bin=$build/bench/web/web_wrk
duration=${DURATION:-5}
connections=${CONNECTIONS:-64}
threads=${THREADS:-4}
rounds=${ROUNDS:-3}
path=/tessil/v1/corvane/bench/ping

command -v wrk >/dev/null || { echo "run_wrk: wrk is not installed (scripts/setup)" >&2; exit 1; }
[ -x "$bin" ] || { echo "run_wrk: $bin not built (target web_wrk)" >&2; exit 1; }

. "$root/bench/common/wrk_target.sh"
start_target "$bin" $(((duration + 1) * 2 * rounds + 60)) fiber bare
fiber=$port_fiber
bare=$port_bare

# wrk's report -> "requests/s p99-ms"
measure() {
  local url=$1 out
  wrk -t"$threads" -c"$connections" -d1s "$url" >/dev/null  # warm-up
  out=$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$url")
  echo "$out" >>"$work/wrk.log"
  echo "$out" | awk '
    function ms(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0
      if (v ~ /s$/)  return substr(v, 1, length(v) - 1) * 1000
      return v + 0
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx|Socket errors/ { bad = bad " " $0 }
    END {
      if (bad != "") print "run_wrk:" bad > "/dev/stderr"
      printf "%s %s\n", rps, p99
    }'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

pairs() { awk '{printf "%s%.0f/%.2f", (NR > 1 ? " " : ""), $1, $2}' "$1"; }

: >"$work/bare" && : >"$work/fiber"
for _ in $(seq "$rounds"); do
  measure "http://127.0.0.1:$bare$path" >>"$work/bare"
  measure "http://127.0.0.1:$fiber$path" >>"$work/fiber"
done
bare_rps=$(awk '{print $1}' "$work/bare" | median)
bare_p99=$(awk '{print $2}' "$work/bare" | median)
fiber_rps=$(awk '{print $1}' "$work/fiber" | median)
fiber_p99=$(awk '{print $2}' "$work/fiber" | median)

awk -v br="$bare_rps" -v bp="$bare_p99" -v fr="$fiber_rps" -v fp="$fiber_p99" \
    -v c="$connections" -v d="$duration" -v t="$threads" -v r="$rounds" \
    -v runs="$(pairs "$work/bare") | $(pairs "$work/fiber")" 'BEGIN {
  printf "wrk, %d connections, %d threads, GET keep-alive on 127.0.0.1, median of %d rounds of %d s\n", c, t, r, d
  printf "%-44s %12s %10s\n", "", "requests/s", "p99 ms"
  printf "%-44s %12.0f %10.3f\n", "bare Beast handler", br, bp
  printf "%-44s %12.0f %10.3f\n", "web server (middleware + command round trip)", fr, fp
  ratio = br > 0 ? fr / br : 0
  printf "ratio web server / bare: %.3f\n", ratio
  ok = ratio >= 0.5 && fp < 5
  printf "target (ratio >= 0.5, p99 < 5 ms): %s\n", ok ? "met" : "NOT met"
  printf "rounds (requests/s/p99 ms; bare | web server): %s\n", runs
}'
