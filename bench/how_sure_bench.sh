#!/usr/bin/env bash
# The cost of --resample and --null as a multiple of the job's own evaluation: on the bundled
# example (6 test markers, 115 combinations) and on a generated 20-marker job (nref 6, 14 test
# markers: z 1, 85 combinations; z 2, 1000 combinations). From the log's stamps: the evaluation's seconds, the repeated
# evaluations' seconds after it (the best of REPEAT runs), and the cost of one repeated evaluation
# (a resample, or a permutation of every combination) per evaluation of the job.
#
#   bench/how_sure_bench.sh                       # build/varandel, 1 thread, B = P = 100
#   VARANDEL=build-x/varandel THREADS=2 REPEAT=3 COUNT=50 bench/how_sure_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VARANDEL:-$root/build/varandel}
threads=${THREADS:-1}
repeat=${REPEAT:-1}
count=${COUNT:-100}
[ -x "$bin" ] || { echo "no program at $bin (build it first: make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 20 markers driven by two latent factors plus noise.
python3 - "$work" <<'PY'
import random, sys
rng = random.Random(4)
loadings = [(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(20)]
with open(f"{sys.argv[1]}/data20.txt", "w") as f:
    f.write("\t".join(f"F{j + 1}" for j in range(20)) + "\n")
    for s in range(150):
        latent = (rng.gauss(0, 1), rng.gauss(0, 1))
        f.write("\t".join(f"{a * latent[0] + b * latent[1] + 0.7 * rng.gauss(0, 1):.3f}"
                          for a, b in loadings) + "\n")
with open(f"{sys.argv[1]}/map20.txt", "w") as f:
    f.write("Y\tN\t" + "\t".join(str(j + 1) for j in range(20)) + "\n")
PY

# Seconds between two stamps of the job's log (the text before the stamp, each once).
between() {
    awk -v a="$2" -v b="$3" '
        function secs(line) { n = split(line, f, " "); split(f[n], t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
        index($0, a) { x = secs($0) } index($0, b) { y = secs($0) }
        END { printf "%.3f", y - x }' "$1"
}

# The job with the given arguments (data and mapping file first): the seconds of its own
# evaluation and of the repeated evaluations after it, the best of REPEAT runs.
measure() {
    local best_eval="" best_rep=""
    local args=("$@")
    for ((r = 0; r < repeat; r++)); do
        "$bin" "${args[@]:0:2}" "$work/result.txt" "$work/job.log" "${args[@]:2}" --seed 1 \
            --quiet >/dev/null 2>&1
        local e x
        e=$(between "$work/job.log" "Starting calculations" "Finished calculation")
        x=$(between "$work/job.log" "Finished calculation" "Finished collecting data")
        best_eval=$(awk -v v="$e" -v b="$best_eval" 'BEGIN { print (b == "" || v < b) ? v : b }')
        best_rep=$(awk -v v="$x" -v b="$best_rep" 'BEGIN { print (b == "" || v < b) ? v : b }')
    done
    echo "$best_eval $best_rep"
}

printf '%-22s %11s %14s %18s %14s %18s\n' job evaluation "resample $count" "per resample" \
    "null $count" "per permutation"
run() { # name, then the job's arguments (without the output files)
    local name=$1
    shift
    read -r eval_r rep_r < <(measure "$@" --resample "$count")
    read -r eval_n rep_n < <(measure "$@" --null "$count")
    printf '%-22s %11s %14s %18s %14s %18s\n' "$name" "$eval_r" "$rep_r" \
        "$(awk -v e="$eval_r" -v x="$rep_r" -v n="$count" 'BEGIN { printf "%.2f x job", x / n / e }')" \
        "$rep_n" \
        "$(awk -v e="$eval_n" -v x="$rep_n" -v n="$count" 'BEGIN { printf "%.2f x job", x / n / e }')"
}
cd "$work"
run "example (6 test)" "$root/examples/data.txt" "$root/examples/map.txt" 1000 4 2 "$threads"
run "20 markers (14 test)" data20.txt map20.txt 1000 6 1 "$threads"
run "20 markers, 1000 comb." data20.txt map20.txt 1000 6 2 "$threads"
