#!/usr/bin/env bash
# Times the whole job, start to end, on generated data: by default 14 markers, nref 6, so 8 test
# markers (20160 orderings a combination) and all C(14, 6) = 3003 combinations, once per thread
# count. Prints the best wall time of REPEAT runs per thread count, the processor time of that
# run and the speed-up over the first count, and checks that every thread count wrote the same
# result file.
#
#   bench/job_bench.sh                 # build/varandel, 1 and 2 threads, 1 run each
#   THREADS="1 2 4" REPEAT=3 bench/job_bench.sh
#   VARANDEL=build-x/varandel SAMPLES=400 bench/job_bench.sh
#   ENGINES="reference auto" bench/job_bench.sh   # also checks the engines agree
#   OPTIONS="--progress" bench/job_bench.sh        # further options for every run
#   MARKERS=24 FACTORS=2 THREADS=2 bench/job_bench.sh   # 134596 combinations of 18, 2 factors
#   MARKERS=30 MAXC=20000 THREADS=2 bench/job_bench.sh   # the first 20000 of 593775 (of 24)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VARANDEL:-$root/build/varandel}
threads=${THREADS:-1 2}
repeat=${REPEAT:-1}
samples=${SAMPLES:-200}
engines=${ENGINES:-auto}
options=${OPTIONS:-}
markers=${MARKERS:-14}
factors=${FACTORS:-3}
nref=${NREF:-6}
maxc=${MAXC:-2147483647}
[ -x "$bin" ] || { echo "no program at $bin (build it first: make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The markers driven by the latent factors plus noise, a header line and line names.
python3 - "$work" "$samples" "$markers" "$factors" <<'EOF'
import random, sys
work, samples, markers, factors = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(14)
loadings = [[rng.uniform(-1, 1) for _ in range(factors)] for _ in range(markers)]
with open(f"{work}/data.txt", "w") as f:
    f.write("core\t" + "\t".join(f"M{j + 1}" for j in range(markers)) + "\n")
    for s in range(samples):
        latent = [rng.gauss(0, 1) for _ in range(factors)]
        values = [20 + 8 * (sum(a * l for a, l in zip(load, latent)) + 0.6 * rng.gauss(0, 1))
                  for load in loadings]
        f.write(f"S{s + 1}\t" + "\t".join(f"{v:.3f}" for v in values) + "\n")
with open(f"{work}/map.txt", "w") as f:
    f.write("Y\tY\t" + "\t".join(str(j + 1) for j in range(markers)) + "\n")
EOF

# Every combination of nref of the markers, or the first maxc of them.
ncomb=$(python3 -c "import math; print(min(math.comb($markers, $nref), $maxc))")
echo "job: $markers markers, nref $nref, ntest $((markers - nref)), $ncomb combinations, $samples samples; $bin"
printf '%10s  %8s  %10s  %10s  %8s\n' engine threads seconds processor speed-up
base=""
first=""
for engine in $engines; do
for t in $threads; do
    best=""
    for ((r = 0; r < repeat; r++)); do
        start=$(date +%s.%N)
        /usr/bin/time -o "$work/time" -f "%U %S" "$bin" "$work/data.txt" "$work/map.txt" \
            "$work/result_$t.txt" "$work/job.log" "$maxc" "$nref" "$nref" "$t" --seed 1 \
            --engine "$engine" $options >/dev/null 2>&1
        end=$(date +%s.%N)
        read -r best cpu_best < <(awk -v s="$start" -v e="$end" -v b="$best" \
            -v c="$(tail -1 "$work/time")" -v cb="${cpu_best:-}" 'BEGIN {
                d = e - s; split(c, u, " "); p = u[1] + u[2]
                if (b == "" || d < b) { b = d; cb = p }
                printf "%.3f %.2f\n", b, cb }')
    done
    [ -n "$base" ] || base=$best
    printf '%10s  %8s  %10s  %10s  %8s\n' "$engine" "$t" "$best" "$cpu_best" \
        "$(awk -v b="$base" -v x="$best" 'BEGIN { printf "%.2f", b / x }')"
    cpu_best=""
    mv "$work/result_$t.txt" "$work/result_${engine}_$t.txt"
    lines=$(wc -l <"$work/result_${engine}_$t.txt")
    [ "$lines" -eq "$ncomb" ] || { echo "result file has $lines lines, $ncomb expected" >&2; exit 1; }
    if [ -z "$first" ]; then
        first=${engine}_$t
    elif ! cmp -s "$work/result_$first.txt" "$work/result_${engine}_$t.txt"; then
        echo "result files of $first and ${engine}_$t differ" >&2
        exit 1
    fi
done
done
echo "result files identical for all engines and thread counts"
