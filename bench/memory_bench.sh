#!/usr/bin/env bash
# Peak resident memory of whole jobs by their number of combinations: 70 markers, nref 65
# (5 test markers), 30 samples, maxc = each count, 2 threads. Prints the peak (VmHWM) and the
# bytes per combination, from the peak less that of a job of 1000 combinations.
#
#   bench/memory_bench.sh                         # 10^5 and 10^6 combinations, to the end
#   COMBS="1000000 10000000" STOP_AFTER=90 bench/memory_bench.sh
#
# With STOP_AFTER=S a job still running after S seconds is stopped there and its peak so far is
# reported: every table is created at its full size before the evaluation starts, and the
# result lines are formatted as they are written, so the peak is reached early (a job of 10^7
# such combinations runs for about an hour on 2 cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VARANDEL:-$root/build/varandel}
combs=${COMBS:-100000 1000000}
stop_after=${STOP_AFTER:-0}
[ -x "$bin" ] || { echo "no program at $bin (build it first: make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import random, sys
work, n, samples = sys.argv[1], 70, 30
rng = random.Random(70)
loadings = [[rng.uniform(-1, 1) for _ in range(3)] for _ in range(n)]
with open(f"{work}/data.txt", "w") as f:
    for _ in range(samples):
        latent = [rng.gauss(0, 1) for _ in range(3)]
        f.write("\t".join(f"{20 + 8 * (sum(a * l for a, l in zip(load, latent)) + 0.6 * rng.gauss(0, 1)):.3f}"
                          for load in loadings) + "\n")
with open(f"{work}/map.txt", "w") as f:
    f.write("N\tN\t" + "\t".join(str(j + 1) for j in range(n)) + "\n")
PY

# Runs one job; prints "peak_kB finished(yes/no)".
peak_of() {
    "$bin" "$work/data.txt" "$work/map.txt" "$work/result.txt" "$work/job.log" "$1" 65 5 2 \
        --seed 1 --quiet --restart >/dev/null 2>&1 &
    local pid=$! start=$SECONDS peak=0 hwm
    while kill -0 "$pid" 2>/dev/null; do
        hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        [ -n "$hwm" ] && peak=$hwm
        if [ "$stop_after" -gt 0 ] && [ $((SECONDS - start)) -ge "$stop_after" ]; then
            kill -TERM "$pid"
            wait "$pid" 2>/dev/null || true
            echo "$peak no"
            return
        fi
        sleep 0.2
    done
    wait "$pid"
    echo "$peak yes"
}

read -r base _ < <(peak_of 1000)
echo "job: 70 markers, nref 65, ntest 5, 2 threads; peak of 1000 combinations: $base kB"
printf '%12s  %12s  %14s  %s\n' combinations "peak (kB)" "bytes/comb." "ran to the end"
for c in $combs; do
    read -r peak finished < <(peak_of "$c")
    printf '%12s  %12s  %14s  %s\n' "$c" "$peak" \
        "$(awk -v p="$peak" -v b="$base" -v c="$c" 'BEGIN { printf "%.0f", (p - b) * 1024 / (c - 1000) }')" \
        "$finished"
done
