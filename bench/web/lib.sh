# Shared by callgrind.sh and syscalls.sh (sourced): the beast-json anchor,
# free ports, the variants' routes and log levels, and starting a staged
# corvane beside its console simulator. The caller sets `root` and `work`.

# The beast-json binary, built from the anchors when missing.
beast_anchor() {
  local anchor=${ANCHORS_BIN:-/tmp/anchors-bin}/beast-json a
  if [ ! -x "$anchor" ]; then
    for a in ${ANCHORS:-} "$root/../shared/anchors" "$root/../../shared/anchors" /work/shared/anchors; do
      [ -f "$a/beast-json/build.sh" ] && { bash "$a/beast-json/build.sh" >/dev/null; break; }
    done
  fi
  [ -x "$anchor" ] || { echo "$(basename "$0"): no beast-json anchor (set ANCHORS)" >&2; return 1; }
  echo "$anchor"
}

# Every process started here ends with the script.
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# variant NAME: sets `path` and `level` for version, progress or shipped.
variant() {
  path=/tessil/v1/corvane/version
  level=error
  case $1 in
    version) ;;
    progress) path=/tessil/v1/corvane/trellum/upgrade/progress ;;
    shipped) level=shipped ;;
    *) echo "$(basename "$0"): unknown variant $1" >&2; return 1 ;;
  esac
}

# start_staged DIR LEVEL BUILD WRAPPER...: stages corvane in DIR, starts the
# console simulator and corvane (under WRAPPER, e.g. valgrind or taskset) on
# a free port; sets `port`, `pid` (corvane) and `sim`.
start_staged() {
  local dir=$1 level=$2 build=$3 https
  shift 3
  "$root/bench/web/stage.sh" "$dir" "$level" "$build"
  port=$(free_port)
  https=$(free_port)
  (cd "$dir" && exec $(cat sim.cmd) </dev/null >sim.out 2>&1) &
  sim=$!
  pids+=($sim)
  sleep 0.3
  (cd "$dir" && exec "$@" ./corvane -port="$port" -httpsPort="$https" >cv.out 2>cv.err) &
  pid=$!
  pids+=($pid)
}

# Waits until the server answers PATH on PORT (a minute at most).
wait_answer() {
  local i
  for i in $(seq 600); do curl -s -o /dev/null "http://127.0.0.1:$1$2" && return 0; sleep 0.1; done
  return 1
}
