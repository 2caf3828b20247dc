#!/usr/bin/env bash
# varandel-mpi on one machine: the job on 1 rank of 1 thread against 2 ranks of 1 thread each
# (the speed-up of the job's own elapsed time, and the processor time of all processes of the run,
# whose ratio shows the work that the ranks add, also where other work shares the machine), and
# what serving the other rank costs rank 0's main thread: its processor time (from /proc, in clock
# ticks) over the run, the transport of the messages included. What it costs rank 0 per
# combination served, without the transport, is BM_rank_serving of varandel_bench. Data: 18
# markers driven by latent factors, nref 6 (12 test markers, the automatic engine), the first
# MAXC combinations. Checks that both runs wrote the same result file.
#
#   bench/mpi_bench.sh                       # build-mpi/varandel-mpi, 1500 combinations
#   MAXC=4000 REPEAT=3 bench/mpi_bench.sh
#   VARANDEL_MPI=build-x/varandel-mpi MPIRUN_OPTIONS="--mca btl self,vader" bench/mpi_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
maxc=${MAXC:-1500}
repeat=${REPEAT:-1}
mpirun_options=${MPIRUN_OPTIONS:---mca btl self,vader}
. "$root/bench/mpi_setup.sh"

python3 - "$work" <<'PY'
import random, sys
rng = random.Random(18)
markers, samples = 18, 150
weights = [[rng.uniform(-1, 1) for _ in range(4)] for _ in range(markers)]
lines = ["\t".join(f"M{j + 1}" for j in range(markers))]
for _ in range(samples):
    factors = [rng.gauss(0, 1) for _ in range(4)]
    lines.append("\t".join(f"{10 + 5 * sum(w * f for w, f in zip(row, factors)) + rng.gauss(0, 1):.4f}"
                           for row in weights))
open(f"{sys.argv[1]}/data.txt", "w").write("\n".join(lines) + "\n")
open(f"{sys.argv[1]}/map.txt", "w").write("Y\tN\t" + "\t".join(str(j + 1) for j in range(markers)) + "\n")
PY

# CPU ticks (user + system) of the main thread of rank 0 (a child of mpirun, itself a child of
# `time`), sampled until it ends; the last sample is printed.
main_thread_ticks() {
    local timer=$1 pid="" last=0
    while kill -0 "$timer" 2>/dev/null; do
        if [ -z "$pid" ]; then
            for p in $(pgrep -P "$(pgrep -P "$timer" | head -n 1)" 2>/dev/null); do
                tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" |
                    grep -qx OMPI_COMM_WORLD_RANK=0 && pid=$p
            done
        fi
        if [ -n "$pid" ] && [ -r "/proc/$pid/task/$pid/stat" ]; then
            last=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/task/$pid/stat" \
                2>/dev/null || echo "$last")
        fi
        sleep 0.05
    done
    echo "$last"
}

# One run: prints the job's own seconds (from its summary line), rank 0's main-thread ticks and
# the processor seconds of mpirun and all ranks.
run() {
    local ranks=$1
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S' -o "$work/time_$ranks.txt" mpirun $mpirun_options --bind-to none --oversubscribe -np "$ranks" "$bin" "$work/data.txt" \
        "$work/map.txt" "$work/result_$ranks.txt" "$work/job.log" "$maxc" 6 6 1 --seed 1 \
        --quiet >"$work/out_$ranks.txt" 2>&1 &
    local ticks
    ticks=$(main_thread_ticks $!)
    wait $!
    local seconds
    seconds=$(sed -n 's/.*after \([0-9.]*\) seconds.*/\1/p' "$work/out_$ranks.txt")
    echo "$seconds $ticks $(awk '{ print $1 + $2 }' "$work/time_$ranks.txt")"
}

best() { sort -n | head -n 1; }
hz=$(getconf CLK_TCK)
echo "job: 18 markers, nref 6, ntest 12, $maxc combinations; $bin; best of $repeat"
one=$(for ((r = 0; r < repeat; r++)); do run 1; done | best)
two=$(for ((r = 0; r < repeat; r++)); do run 2; done | best)
cmp -s "$work/result_1.txt" "$work/result_2.txt" || { echo "result files differ" >&2; exit 1; }
read -r s1 _ cpu1 <<<"$one"
read -r s2 ticks2 cpu2 <<<"$two"
printf '1 rank  x 1 thread: %8.3f s, processor time %8.3f s\n' "$s1" "$cpu1"
printf '2 ranks x 1 thread: %8.3f s, processor time %8.3f s\n' "$s2" "$cpu2"
awk -v a="$s1" -v b="$s2" -v c1="$cpu1" -v c2="$cpu2" 'BEGIN {
    printf "speed-up %.2f; work of 1 rank / work of 2 ranks %.3f (twice it: the speed-up on 2 idle cores, the ranks balanced)\n", a / b, c1 / c2
}'
awk -v t="$ticks2" -v hz="$hz" -v s="$s2" 'BEGIN {
    cpu = t / hz
    printf "rank 0 main thread (reading the inputs, then looking for messages every millisecond and\n"
    printf "  serving the other rank): %.3f s of processor time, %.2f%% of one core over the run\n", cpu, 100 * cpu / s
}'
echo "result files identical"
