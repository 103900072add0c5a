#!/usr/bin/env bash
# The real program's web server against the HTTP anchors: stages corvane from
# its shipped configuration (as tests/corvane_run does: loopback only, no
# serial probing) and measures it with the anchors' run.sh (EXTRA_CMD), which
# alternates it with beast-json and fasthttp-json, pinned as run.sh pins.
# Every variant is one run.sh run, so each has its own anchors' figures from
# the same run; the ratios printed are to fasthttp-json of that run.
#
#   bench/web/anchors.sh [build-dir]                     (default: build/default)
#   VARIANTS="version progress" REPEATS=3 bench/web/anchors.sh
#   REPORT_FROM=/tmp/corvane-anchors.XXXXXX bench/web/anchors.sh   # the report of an earlier run again
#   KEEP_STAGE=1 bench/web/anchors.sh   # keeps each variant's staged copy (program, logs) in the raw output
#
# Variants (VARIANTS, default all four):
#   version      GET ~/version, loggers at "error"
#   progress     GET ~/trellum/upgrade/progress (a command round trip), loggers at "error"
#   shipped      GET ~/version at the shipped log levels
#   blocked      GET ~/version, loggers at "error", while 8 clients each keep
#                one request in flight on ~/trellum/system/device-state with
#                the simulator told not to answer its FPGA read, so each waits
#                about 1 s in its handler (corvane_at.sh); its ratio is also
#                given to the "version" variant's
# The ratio is of the medians; round_ratios gives each round's ratio (the
# rounds alternate the servers, so a round's two figures saw similar load).
# Targets: version >= 1.0x with p99 <= 1 ms, progress >= 0.8x, shipped >= 0.5x,
# blocked >= 0.8x of version. run.sh's other environment (THREADS, REPEATS,
# WRK_DURATION, CLIENTS, PIN) passes through; CLIENTS defaults to 100 here, as
# the WebSocket figures are not this benchmark's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/default}
bin=$build/corvane/main/corvane
anchors=${ANCHORS:-}
if [ -z "$anchors" ]; then
  for a in "$root/../shared/anchors" "$root/../../shared/anchors" /work/shared/anchors; do
    [ -x "$a/run.sh" ] && { anchors=$(cd "$a" && pwd); break; }
  done
fi
[ -n "$anchors" ] && [ -x "$anchors/run.sh" ] || { echo "anchors.sh: no anchors' run.sh (set ANCHORS)" >&2; exit 1; }
[ -x "$bin" ] || { echo "anchors.sh: $bin not built (target corvane)" >&2; exit 1; }
variants=${VARIANTS:-version progress shipped blocked}
export CLIENTS=${CLIENTS:-100}

work=$(mktemp -d /tmp/corvane-anchors.XXXXXX)
declare -A rps p99 base_rps base_p99 rounds
for v in $variants; do
  dir=$work/$v
  path=/tessil/v1/corvane/version
  blockers=0
  level=error
  case $v in
    version) ;;
    progress) path=/tessil/v1/corvane/trellum/upgrade/progress ;;
    shipped) level=shipped ;;
    blocked) blockers=8 ;;
    *) echo "anchors.sh: unknown variant $v" >&2; exit 1 ;;
  esac
  if [ -n "${REPORT_FROM:-}" ]; then
    cp "$REPORT_FROM/$v.txt" "$work/$v.txt"
  else
    "$here/stage.sh" "$dir" "$level" "$build"
    echo "anchors.sh: $v (load: $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    EXTRA_NAME=corvane EXTRA_PATH=$path EXTRA_CMD="$here/corvane_at.sh $dir {PORT} $blockers" \
      "$anchors/run.sh" >"$work/$v.txt" 2>"$work/$v.err" || { cat "$work/$v.err" >&2; exit 1; }
    # The staged copy (program, database, logs: at the shipped level gigabytes
    # of request lines) goes unless asked for; the run's output stays.
    [ -n "${KEEP_STAGE:-}" ] || rm -rf "$dir"
  fi
  field() { awk -v n="$1" -v f="$2" '$1 == n { for (i = 2; i <= NF; ++i) if (index($i, f "=") == 1) print substr($i, length(f) + 2) }' "$work/$v.txt"; }
  rps[$v]=$(field corvane req/s)
  # The rounds alternate the servers: a round's ratio sees the same load on both.
  rounds[$v]=$(paste -d' ' <(field corvane runs_req/s | tr , '\n') <(field fasthttp-json runs_req/s | tr , '\n') |
    awk '$2 > 0 { printf "%s%.2f", (n++ ? "," : ""), $1 / $2 }')
  p99[$v]=$(field corvane p99_us)
  base_rps[$v]=$(field fasthttp-json req/s)
  base_p99[$v]=$(field fasthttp-json p99_us)
  echo "  $(grep -E '^(fasthttp-json|beast-json|corvane) ' "$work/$v.txt" | tr -s ' ' | paste -sd'|' | sed 's/|/ | /g')" >&2
done

echo "# corvane's web server against fasthttp-json, one run.sh run per variant ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
printf '%-10s %12s %10s %14s %8s %-18s %-4s %s\n' variant req/s p99_us fasthttp_req/s ratio target met round_ratios
for v in $variants; do
  ratio=$(awk -v a="${rps[$v]}" -v b="${base_rps[$v]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  case $v in
    version) target=">=1.0,p99<=1000" ; ok=$(awk -v r="$ratio" -v p="${p99[$v]}" 'BEGIN { print ((r >= 1.0 && p <= 1000) ? "yes" : "no") }') ;;
    progress) target=">=0.8" ; ok=$(awk -v r="$ratio" 'BEGIN { print ((r >= 0.8) ? "yes" : "no") }') ;;
    shipped) target=">=0.5" ; ok=$(awk -v r="$ratio" 'BEGIN { print ((r >= 0.5) ? "yes" : "no") }') ;;
    blocked) target="-" ; ok="-" ;;
  esac
  printf '%-10s %12s %10s %14s %8s %-18s %-4s %s\n' "$v" "${rps[$v]}" "${p99[$v]}" "${base_rps[$v]}" "${ratio}x" "$target" "$ok" "${rounds[$v]}"
done
if [ -n "${rps[blocked]:-}" ] && [ -n "${rps[version]:-}" ]; then
  # Each rate against its own run's fasthttp-json, so load that differs
  # between the two runs weighs less.
  awk -v b="${rps[blocked]}" -v bb="${base_rps[blocked]}" -v u="${rps[version]}" -v ub="${base_rps[version]}" 'BEGIN {
    r = (bb > 0 && u > 0 && ub > 0) ? (b / bb) / (u / ub) : 0
    printf "blocked / version (each to its run'"'"'s fasthttp-json): %.2fx (target >= 0.8): %s\n", r, (r >= 0.8 ? "met" : "NOT met")
  }'
fi
echo "# raw output: $work"
