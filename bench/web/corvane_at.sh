#!/usr/bin/env bash
# Starts the console simulator and a staged corvane (stage.sh) with its HTTP
# listener on PORT, for the anchors' run.sh (EXTRA_CMD). With BLOCKERS > 0,
# that many clients keep one request each in flight on the device state,
# whose FPGA read the simulator is told to leave unanswered: each waits out
# the 1 s FPGA time-out (or the FPGA lock) in its handler.
#
#   bench/web/corvane_at.sh STAGED_DIR PORT [BLOCKERS]
set -euo pipefail
dir=$1
port=$2
blockers=${3:-0}
blocking_path=/tessil/v1/corvane/trellum/system/device-state

cd "$dir"
https=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# shellcheck disable=SC2046  # the command line is split on purpose
$(cat sim.cmd) </dev/null >console_sim.stdout.txt 2>&1 &
children+=($!)
sleep 0.3
./corvane -port="$port" -httpsPort="$https" >corvane.stdout.txt 2>corvane.stderr.txt &
children+=($!)
if [ "$blockers" -gt 0 ]; then
  echo "silent fpga b0000" >"/dev/udp/127.0.0.1/$(cat sim.control)"
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
  for _ in $(seq "$blockers"); do
    (while :; do curl -s -o /dev/null "http://127.0.0.1:$port$blocking_path" || sleep 0.1; done) &
    children+=($!)
  done
fi
wait "${children[0]}"
