#!/usr/bin/env bash
# The cost of --resample and --null as a multiple of the plain job: on the bundled example (6 test
# markers, 115 combinations) and on a generated 20-marker job (nref 6, z 1: 14 test markers, 85
# combinations). Prints the best wall time of REPEAT runs of each and the cost of one repeated
# evaluation (a resample, or a permutation of every combination) per plain job.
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

seconds() { # best wall time of the job with the given arguments
    local best=""
    for ((r = 0; r < repeat; r++)); do
        local start end
        start=$(date +%s.%N)
        args=("$@"); "$bin" "${args[@]:0:2}" "$work/result.txt" "$work/job.log" "${args[@]:2}" --seed 1 --quiet >/dev/null 2>&1
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" \
            'BEGIN { d = e - s; if (b == "" || d < b) b = d; printf "%.3f", b }')
    done
    echo "$best"
}

printf '%-22s %9s %12s %12s %18s %18s\n' job plain "resample $count" "null $count" \
    "per resample" "per permutation"
run() { # name, then the job's arguments (without the output files)
    local name=$1
    shift
    local plain resample null
    plain=$(seconds "$@" 2>/dev/null)
    resample=$(seconds "$@" --resample "$count")
    null=$(seconds "$@" --null "$count")
    printf '%-22s %9s %12s %12s %18s %18s\n' "$name" "$plain" "$resample" "$null" \
        "$(awk -v p="$plain" -v x="$resample" -v n="$count" 'BEGIN { printf "%.2f x plain", (x - p) / n / p }')" \
        "$(awk -v p="$plain" -v x="$null" -v n="$count" 'BEGIN { printf "%.2f x plain", (x - p) / n / p }')"
}
cd "$work"
run "example (6 test)" "$root/examples/data.txt" "$root/examples/map.txt" 1000 4 2 "$threads"
run "20 markers (14 test)" data20.txt map20.txt 1000 6 1 "$threads"
