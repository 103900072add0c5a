#!/usr/bin/env bash
# The runtime's WebSocket object (ws_drive_server) against Node's ws, with the
# anchor's own clients, schedule and statistics, alternating A B A B as the
# anchors' run.sh does, and then alone at a larger scale.
#
#   bench/websocket/run_anchor.sh [BUILD_DIR=build/default]
#
# Environment (all optional):
#   ANCHORS_DIR   the anchors (ws-broadcast/ with broadcast.js, drive.js);
#                 default: ../shared/anchors beside the checkout, or above it
#   REPEATS=3     alternations of part 1
#   CLIENTS=1000  part 1: clients, one round every 20 ms (the anchor's schedule)
#   BIG_CLIENTS=10000 BIG_INTERVAL_MS=100
#                 part 2: ours alone; every round must reach every client
#
# Prints one line per program with the medians, the ratio of our p95 to the
# anchor's from the same run, the rounds that did not reach every client, and
# the server's thread counts (idle, all clients connected, after the last
# round), which must not grow with the clients.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build/default}"
REPEATS="${REPEATS:-3}"
CLIENTS="${CLIENTS:-1000}"
BIG_CLIENTS="${BIG_CLIENTS:-10000}"
BIG_INTERVAL_MS="${BIG_INTERVAL_MS:-100}"
if [ -z "${ANCHORS_DIR:-}" ]; then
  for d in "$repo/../shared/anchors" "$repo/../../shared/anchors"; do
    if [ -f "$d/ws-broadcast/drive.js" ]; then ANCHORS_DIR="$(cd "$d" && pwd)"; break; fi
  done
fi
[ -n "${ANCHORS_DIR:-}" ] || { echo "set ANCHORS_DIR to the anchors' directory" >&2; exit 1; }
ws="$ANCHORS_DIR/ws-broadcast"
export ANCHORS_BIN="${ANCHORS_BIN:-/tmp/anchors-bin}"
export NODE_PATH="$ANCHORS_BIN/ws-broadcast/node_modules"

bash "$ws/build.sh" >&2
cmake --build "$build" --target ws_drive_server >&2
harness="$build/bench/websocket/ws_drive_server"

# Every client is a socket here and in the server.
need=$((BIG_CLIENTS + 1024))
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt "$need" ]; then
  ulimit -Sn "$need" 2>/dev/null || ulimit -Sn "$(ulimit -Hn)"
fi

logs="$(mktemp -d /tmp/ws-anchor.XXXXXX)"
field() { sed -n "s/.*[[:space:]]$1=\([^[:space:]]*\).*/\1/p" "$2"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# --- part 1: the anchor and ours, alternating ---------------------------------
: >"$logs/anchor.txt"; : >"$logs/ours.txt"; : >"$logs/ours.err"
for r in $(seq "$REPEATS"); do
  echo "round $r/$REPEATS: node ws ($CLIENTS clients)" >&2
  timeout 300 node "$ws/broadcast.js" 0 "$CLIENTS" >>"$logs/anchor.txt" 2>&1 || true
  echo "round $r/$REPEATS: ours ($CLIENTS clients)" >&2
  timeout 300 node "$ws/drive.js" "$harness" "" "$CLIENTS" >>"$logs/ours.txt" 2>>"$logs/ours.err" || true
done

# --- part 2: ours alone, many clients, slower rounds ---------------------------
echo "ours ($BIG_CLIENTS clients, every $BIG_INTERVAL_MS ms)" >&2
INTERVAL_MS="$BIG_INTERVAL_MS" timeout 600 node "$ws/drive.js" "$harness" "" "$BIG_CLIENTS" \
  >"$logs/big.txt" 2>"$logs/big.err" || true

# --- report --------------------------------------------------------------------
# shellcheck disable=SC2046
a95="$(median $(field p95_ms "$logs/anchor.txt"))"
# shellcheck disable=SC2046
o95="$(median $(field p95_ms "$logs/ours.txt"))"
echo "# ws broadcast: $CLIENTS clients, 256 B every 20 ms, 200 rounds, medians of $REPEATS"
# shellcheck disable=SC2046
printf '%-8s p50_ms=%-8s p95_ms=%-8s runs_p95_ms=%s\n' node-ws \
  "$(median $(field p50_ms "$logs/anchor.txt"))" "$a95" "$(field p95_ms "$logs/anchor.txt" | paste -sd,)"
# shellcheck disable=SC2046
printf '%-8s p50_ms=%-8s p95_ms=%-8s runs_p95_ms=%s incomplete=%s\n' ours \
  "$(median $(field p50_ms "$logs/ours.txt"))" "$o95" "$(field p95_ms "$logs/ours.txt" | paste -sd,)" \
  "$(field incomplete "$logs/ours.txt" | paste -sd,)"
if [ -n "$a95" ] && [ -n "$o95" ]; then
  echo "ratio p95 ours/node-ws = $(awk -v o="$o95" -v a="$a95" 'BEGIN { printf "%.2f", o / a }') (target <= 0.5)"
fi
echo "threads (idle, connected, done) per run: $(sed -n 's/.*threads_idle=\([0-9]*\) threads_connected=\([0-9]*\) threads_done=\([0-9]*\).*/\1,\2,\3/p' "$logs/ours.err" | paste -sd' ')"
echo "# ws broadcast: $BIG_CLIENTS clients, 256 B every $BIG_INTERVAL_MS ms, ours alone"
printf '%-8s p50_ms=%-8s p95_ms=%-8s max_ms=%-8s incomplete=%s (target 0)\n' ours \
  "$(field p50_ms "$logs/big.txt")" "$(field p95_ms "$logs/big.txt")" "$(field max_ms "$logs/big.txt")" \
  "$(field incomplete "$logs/big.txt")"
echo "threads (idle, connected, done): $(sed -n 's/.*threads_idle=\([0-9]*\) threads_connected=\([0-9]*\) threads_done=\([0-9]*\).*/\1,\2,\3/p' "$logs/big.err")"
echo "# raw output: $logs"
