#!/usr/bin/env bash
# Stages corvane from its shipped configuration in DIR, as tests/corvane_run
# does: the install tree (program, config, database scripts), a certificate
# pair, loopback only (the console link on fresh ports, for the console
# simulator that corvane_at.sh starts beside it; device discovery on
# 127.0.0.1) and no serial probing (this machine is no console). LEVEL "error"
# sets every logger to "error"; "shipped" keeps the shipped levels.
#
#   bench/web/stage.sh DIR [LEVEL] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$1
level=${2:-shipped}
build=${3:-$root/build/default}
bin=$build/corvane/main/corvane
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$dir/db"
cp "$bin" "$dir/corvane"
cp -r "$root/corvane/config" "$dir/config"
cp -r "$root/corvane/db/upgrade" "$dir/db/upgrade"
mkdir -p "$dir/config/common"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$dir/config/common/server.key" -out "$dir/config/common/server.crt" >/dev/null 2>&1
chmod 600 "$dir/config/common/server.key"
zel=$dir/config/zel.toml
sed -i '/objectName = "hwcontroller.trellum.serial"/,/initParm/ s/"StopBits":1}/"StopBits":1,"ProbePorts":[]}/' "$zel"
sed -i "s/initParm = '{\"ip\": \"\", \"port\": 5600}'/initParm = '{\"ip\": \"127.0.0.1\", \"port\": $(free_port)}'/" "$zel"
listen=$(free_port) send=$(free_port) quorin=$(free_port) control=$(free_port)
sed -i "s/\"listenPort\":9001,\"sendPort\":9000,/\"listenPort\":$listen,\"sendPort\":$send,/; s/\"quorinPort\":9011,/\"quorinPort\":$quorin,/" "$zel"
echo "$build/sim/console/console_sim --fpga 127.0.0.2 --mcu 127.0.0.3 --port $send --program 127.0.0.1:$listen --control 127.0.0.1:$control" >"$dir/sim.cmd"
echo "$control" >"$dir/sim.control"
if ! grep -q '"ProbePorts":\[\]' "$zel" || ! grep -q '"ip": "127.0.0.1"' "$zel" ||
   ! grep -q "\"listenPort\":$listen," "$zel"; then
  echo "stage.sh: the shipped zel.toml changed; cannot stage $dir" >&2
  exit 1
fi
if [ "$level" = error ]; then sed -i 's/^level = ".*"/level = "error"/' "$zel"; fi
