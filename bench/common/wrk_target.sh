# Sourced by the run_wrk.sh scripts: starts a load target that prints
# "PORT <name> <port>" lines and stops it on exit.
#
#   start_target <binary> <seconds> <name>...   sets port_<name> for each name
#
# $work (a temporary directory) holds its output; it is removed on exit.
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_target() {
  local bin=$1 seconds=$2 name
  shift 2
  "$bin" --seconds "$seconds" >"$work/out" 2>"$work/err" &
  server=$!
  for _ in $(seq 100); do
    [ "$(grep -c '^PORT ' "$work/out" 2>/dev/null)" = "$#" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  for name in "$@"; do
    local port
    port=$(awk -v n="$name" '$1 == "PORT" && $2 == n {print $3}' "$work/out")
    if [ -z "$port" ]; then
      echo "run_wrk: $(basename "$bin") did not start" >&2
      cat "$work/err" >&2
      exit 1
    fi
    printf -v "port_$name" '%s' "$port"
  done
}
