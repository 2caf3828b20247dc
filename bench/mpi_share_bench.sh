#!/usr/bin/env bash
# varandel-mpi on a job of one combination, which the ranks share: 1 rank of 1 thread against 2
# ranks of 1 thread each, run in turn REPEAT times. Prints per run the job's own seconds, the
# processor time of all processes and that of each rank (sampled from /proc), and at the end the
# speed-ups. On a machine that other work keeps busy the elapsed times say little; the processor
# times do: 1 rank's time over the busier rank's of 2 is the speed-up on 2 idle cores. Data:
# markers driven by two latent factors plus noise (200 lines), NREF reference markers and NTEST
# test markers, one combination (the original). Checks that every run wrote the same result file.
#
#   bench/mpi_share_bench.sh                         # build-mpi/varandel-mpi, nref 8, 28 test markers
#   NREF=6 NTEST=26 SEED=3 REPEAT=3 bench/mpi_share_bench.sh
#   VARANDEL_MPI=build-x/varandel-mpi bench/mpi_share_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nref=${NREF:-8}
ntest=${NTEST:-28}
seed=${SEED:-1}
repeat=${REPEAT:-2}
. "$root/bench/mpi_setup.sh"

python3 - "$work" "$nref" "$ntest" "$seed" <<'PY'
import random, sys
work, nref, ntest, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
markers, lines = nref + ntest, 200
f1 = [rng.gauss(0, 1) for _ in range(lines)]
f2 = [rng.gauss(0, 1) for _ in range(lines)]
columns = []
for _ in range(markers):
    a, b = rng.uniform(-1, 1), rng.uniform(-1, 1)
    columns.append([a * f1[l] + b * f2[l] + rng.gauss(0, 1) for l in range(lines)])
with open(f"{work}/data.txt", "w") as f:
    f.write("\t".join(f"M{j + 1}" for j in range(markers)) + "\n")
    for l in range(lines):
        f.write("\t".join(f"{10 + c[l]:.6f}" for c in columns) + "\n")
with open(f"{work}/map.txt", "w") as f:
    f.write("Y\tN\t" + "\t".join(str(j + 1) for j in range(markers)) + "\n")
PY

# Processor ticks (user + system, all threads) of each rank among the descendants of `timer`,
# sampled until it ends; prints the last sample of each, rank 0 first.
rank_ticks() {
    local timer=$1
    declare -A pids=() ticks=()
    while kill -0 "$timer" 2>/dev/null; do
        for p in $(pgrep -P "$(pgrep -P "$timer" | head -n 1)" 2>/dev/null); do
            [ -n "${pids[$p]:-}" ] && continue
            r=$(tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | sed -n 's/^OMPI_COMM_WORLD_RANK=//p')
            [ -n "$r" ] && pids[$p]=$r
        done
        for p in "${!pids[@]}"; do
            t=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$p/stat" 2>/dev/null) &&
                ticks[${pids[$p]}]=$t
        done
        sleep 0.05
    done
    for r in $(printf '%s\n' "${!ticks[@]}" | sort -n); do printf '%s ' "${ticks[$r]}"; done
    echo
}

hz=$(getconf CLK_TCK)
run() {
    local ranks=$1 at=$2
    /usr/bin/time -f '%U %S' -o "$work/time.txt" mpirun --mca btl self,vader --bind-to none \
        --oversubscribe -np "$ranks" "$bin" "$work/data.txt" "$work/map.txt" \
        "$work/result_$at.txt" "$work/job.log" 1 "$nref" "$nref" 1 --seed 1 --quiet \
        >"$work/out.txt" 2>&1 &
    local ticks
    ticks=$(rank_ticks $!)
    wait $!
    local seconds
    seconds=$(sed -n 's/.*after \([0-9.]*\) seconds.*/\1/p' "$work/out.txt")
    cmp -s "$work/result_$at.txt" "$work/result_0.txt" 2>/dev/null ||
        [ "$at" = 0 ] || { echo "result files differ" >&2; exit 1; }
    awk -v r="$ranks" -v s="$seconds" -v t="$ticks" -v hz="$hz" -v cpu="$(awk '{ print $1 + $2 }' "$work/time.txt")" 'BEGIN {
        n = split(t, k, " "); most = 0; line = ""
        for (i = 1; i <= n; ++i) { line = line sprintf(" %.2f", k[i] / hz); if (k[i] > most) most = k[i] }
        printf "%d rank(s): %7.2f s elapsed, processor %7.2f s, by rank%s\n", r, s, cpu, line
        printf "RESULT %d %s %s %s\n", r, s, cpu, most / hz
    }' | tee -a "$work/results.txt" | grep -v '^RESULT'
}

echo "one combination: nref $nref, $ntest test markers, two-factor data (seed $seed); $bin"
for ((k = 0; k < repeat; k++)); do
    run 1 $((2 * k))
    run 2 $((2 * k + 1))
done
awk '/^RESULT/ { n[$2]++; s[$2] += $3; c[$2] += $4; m[$2] += $5 } END {
    printf "mean of %d runs each: elapsed 1 rank %.2f s, 2 ranks %.2f s: speed-up %.2f\n", n[1], s[1] / n[1], s[2] / n[2], (s[1] / n[1]) / (s[2] / n[2])
    printf "processor time: 1 rank %.2f s, 2 ranks %.2f s in all (work ratio %.3f), the busier rank %.2f s\n", c[1] / n[1], c[2] / n[2], c[1] / c[2], m[2] / n[2]
    printf "speed-up on 2 idle cores (1 rank / the busier of 2): %.2f\n", (m[1] / n[1]) / (m[2] / n[2])
}' "$work/results.txt"
echo "result files identical"
