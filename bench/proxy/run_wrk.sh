#!/usr/bin/env bash
# wrk through the reverse proxy beside wrk straight to the simulated device,
# both from one proxy_wrk process on 127.0.0.1, measured in turn ROUNDS times;
# each figure is the median of its rounds, and the summary gives the ratio of
# the proxied rate to the direct one.
#
#   bench/proxy/run_wrk.sh [build-dir]          (default: build/default)
#   DURATION=5 CONNECTIONS=64 THREADS=4 ROUNDS=3 bench/proxy/run_wrk.sh
#
# Target: the proxied rate reaches at least 0.5 of the direct one.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
bin=$build/bench/proxy/proxy_wrk
duration=${DURATION:-5}
connections=${CONNECTIONS:-64}
threads=${THREADS:-4}
rounds=${ROUNDS:-3}
path=/tessil/v1/bench

command -v wrk >/dev/null || { echo "run_wrk: wrk is not installed (scripts/setup)" >&2; exit 1; }
[ -x "$bin" ] || { echo "run_wrk: $bin not built (target proxy_wrk)" >&2; exit 1; }

. "$root/bench/common/wrk_target.sh"
start_target "$bin" $(((duration + 1) * 2 * rounds + 60)) proxy device
proxy=$port_proxy
device=$port_device

# One wrk run -> requests/s; the rest of the arguments are wrk's.
rate() {
  wrk -t"$threads" -c"$connections" -d1s "$@" >/dev/null
  wrk -t"$threads" -c"$connections" -d"${duration}s" "$@" | awk '/^Requests\/sec:/ {print $2}'
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$work/proxy" ; : >"$work/direct"
for _ in $(seq "$rounds"); do
  rate -H "Ip: 127.0.0.1" -H "Port: $device" "http://127.0.0.1:$proxy$path" >>"$work/proxy"
  rate "http://127.0.0.1:$device$path" >>"$work/direct"
done
p=$(median <"$work/proxy")
d=$(median <"$work/direct")
printf 'direct to the device  %10.0f requests/s\n' "$d"
printf 'through the proxy     %10.0f requests/s\n' "$p"
awk -v p="$p" -v d="$d" 'BEGIN {printf "ratio proxy/direct    %10.2f (target >= 0.5)\n", p / d}'
