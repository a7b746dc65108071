#!/usr/bin/env bash
# Speed of vnarc beside the tools a user compares it with, measured in one run on this machine
# and printed as ratios (peer time / our time: above 1 means we are faster):
#   - DES-CBC decryption (scripts/benchmark-des.sh when present, else the Google Benchmark
#     figures beside `openssl speed`);
#   - extraction of a 128 MiB tree, half random and half text, against
#     `openssl enc -d -des-cbc | zlib inflate` over the same data as one stream;
#   - 5000 files of 1 KiB: `vnarc create` against `zip -r -P`, `vnarc extract` against `unzip -P`;
#   - creation of the 128 MiB tree against `zip -r -9 -P`;
#   - peak resident memory of each of our commands.
# Every time is the best of VN_BENCH_RUNS runs (default 3), so a busy machine disturbs it less.
# Usage: scripts/benchmark.sh [--no-des] [--quick]   (--quick: 32 MiB tree, one run)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BENCHMARK_BUILD_DIR:-$root/build/benchmark-release}"
runs="${VN_BENCH_RUNS:-3}"
tree_mib=128
des=1
for arg in "$@"; do
    case "$arg" in
    --no-des) des=0 ;;
    --quick) tree_mib=32 runs=1 ;;
    *) echo "usage: $0 [--no-des] [--quick]" >&2; exit 2 ;;
    esac
done

for tool in zip unzip openssl /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "benchmark: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF \
    -DVN_BUILD_BENCHMARKS=ON >/dev/null
targets=(vnarc vn_zlib_inflate_filter)
[ "$des" = 1 ] && [ ! -f "$root/scripts/benchmark-des.sh" ] && targets+=(vn_benchmarks)
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
vnarc="$build/vnarc"
inflate="$build/benchmarks/vn_zlib_inflate_filter"

work="$(mktemp -d "${TMPDIR:-/tmp}/vn-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
password=benchmark
declare -a summary=()

# best_of VAR_TIME VAR_RSS command...: the shortest wall time in seconds and the largest peak
# resident size in KiB over the runs; a command that fails stops the benchmark. The CPU time
# (user and system, of every process the command ran) of the fastest run goes to last_cpu: on a
# machine that other work keeps busy the wall times say less than usual.
best_of() {
    local -n best_time=$1 worst_rss=$2
    shift 2
    best_time="" worst_rss=0 last_cpu=0
    local i start end elapsed rss cpu
    for ((i = 0; i < runs; i++)); do
        if [ -n "${before_each:-}" ]; then eval "$before_each"; fi
        start=$(date +%s%N)
        /usr/bin/time -f '%M %U %S' -o "$work/rss" "$@" >/dev/null
        end=$(date +%s%N)
        elapsed=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
        read -r rss cpu < <(tail -n 1 "$work/rss" | awk '{ printf "%d %.2f\n", $1, $2 + $3 }')
        if [ -z "$best_time" ] || awk -v a="$elapsed" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
            best_time=$elapsed
            last_cpu=$cpu
        fi
        if [ "$rss" -gt "$worst_rss" ]; then worst_rss=$rss; fi
    done
}

# compare LABEL OURS OURS_CPU PEER PEER_CPU PEER_NAME: one line of the table and of the summary;
# the ratio is of wall times, the CPU times stand beside them.
compare() {
    local ratio
    ratio=$(awk -v o="$2" -v p="$4" 'BEGIN { printf "%.2f", (o > 0 ? p / o : 0) }')
    printf '  %-34s ours %7.3f s (cpu %6.2f s)   %-30s %7.3f s (cpu %6.2f s)   ratio %6.2fx\n' \
        "$1" "$2" "$3" "$6" "$4" "$5" "$ratio"
    summary+=("$(printf '%-34s %6.2fx  (%s)' "$1" "$ratio" "$6")")
}

# Deterministic English-like text: words drawn from a fixed list with a fixed seed.
make_text() { # bytes path
    python3 - "$1" "$2" <<'PY'
import random, sys
size, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(size)
words = ("the of and to in is was that for on with as by at from his her an which are be this had not "
         "but they have one were their all there been has when who will more no if out so said what up "
         "its about into than them can only other new some could time these two may then do first any "
         "my now such like our over man me even most made after also did many before must through back "
         "years where much your way well down should because each just those people how too little state "
         "good very make world still own see men work long get here between both life being under never "
         "day same another know while last might us great old year off come since against go came right "
         "archive folder extraction password cipher window stream block entry record catalogue").split()
out = bytearray()
while len(out) < size:
    line = " ".join(rng.choices(words, k=rng.randint(6, 16)))
    out += (line[0].upper() + line[1:] + ".\n").encode()
open(path, "wb").write(bytes(out[:size]))
PY
}

echo "== Preparing data in $work (tree of $tree_mib MiB, best of $runs runs)"
mkdir -p "$work/mixed/random" "$work/mixed/text" "$work/small"
files=8
part=$((tree_mib * 1048576 / 2 / files))
for ((i = 0; i < files; i++)); do
    head -c "$part" /dev/urandom >"$work/mixed/random/r$i.bin"
    make_text "$part" "$work/mixed/text/t$i.txt"
done
make_text $((5000 * 1024)) "$work/small.txt"
python3 - "$work/small.txt" "$work/small" <<'PY'
import os, sys
data = open(sys.argv[1], "rb").read()
for i in range(5000):
    folder = os.path.join(sys.argv[2], "d%02d" % (i // 250))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "f%04d.txt" % i), "wb").write(data[i * 1024:(i + 1) * 1024])
PY
rm "$work/small.txt"

if [ "$des" = 1 ]; then
    echo
    echo "== DES-CBC decryption"
    if [ -f "$root/scripts/benchmark-des.sh" ]; then
        bash "$root/scripts/benchmark-des.sh"
    else
        "$build/benchmarks/vn_benchmarks" --benchmark_filter=Des
        row="$(openssl speed -provider legacy -provider default -evp des-cbc -decrypt 2>/dev/null | tail -n 1)"
        awk -v row="$row" 'BEGIN { n = split(row, f, " "); v = f[n]; sub(/k$/, "", v)
            printf "OpenSSL des-cbc decrypt, largest block: %.1f MiB/s (Google Benchmark M/s are MiB/s)\n",
                v * 1000 / 1048576 }'
    fi
fi

echo
echo "== Creation"
cd "$work"
before_each='rm -f mixed.vna mixed.zip'
best_of t_ours rss_create "$vnarc" create -q -p "$password" mixed.vna mixed
c_ours=$last_cpu
best_of t_zip rss_zip zip -q -r -9 -P "$password" mixed.zip mixed
c_zip=$last_cpu
"$vnarc" create -q -p "$password" mixed.vna mixed
compare "create $tree_mib MiB mixed tree" "$t_ours" "$c_ours" "$t_zip" "$c_zip" "zip -r -9 -P"
before_each='rm -f small.vna small.zip'
best_of t_ours rss_create_small "$vnarc" create -q -p "$password" small.vna small
c_ours=$last_cpu
best_of t_zip rss_zip zip -q -r -P "$password" small.zip small
c_zip=$last_cpu
"$vnarc" create -q -p "$password" small.vna small
zip -q -r -P "$password" small.zip small
compare "create 5000 x 1 KiB" "$t_ours" "$c_ours" "$t_zip" "$c_zip" "zip -r -P"
before_each=
printf '  archive sizes: vnarc %s bytes, zip -9 %s bytes\n' "$(stat -c %s mixed.vna)" \
    "$(zip -q -r -9 -P "$password" mixed9.zip mixed && stat -c %s mixed9.zip)"

echo
echo "== Extraction"
# The peer's input: the same tree as one zlib stream (level 9), DES-CBC encrypted.
key=0123456789abcdef
iv=fedcba9876543210
cat mixed/random/* mixed/text/* | python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))' |
    openssl enc -des-cbc -provider legacy -provider default -K $key -iv $iv -out mixed.des
before_each='rm -rf out'
best_of t_ours rss_extract "$vnarc" extract -q -p "$password" mixed.vna -o out/ --overwrite
c_ours=$last_cpu
best_of t_peer rss_peer bash -c "openssl enc -d -des-cbc -provider legacy -provider default -K $key -iv $iv \
    -in mixed.des | '$inflate' >out.bin"
c_peer=$last_cpu
compare "extract $tree_mib MiB mixed archive" "$t_ours" "$c_ours" "$t_peer" "$c_peer" "openssl enc -d | zlib inflate"
rm -f out.bin
best_of t_ours rss_test "$vnarc" test -q -p "$password" mixed.vna
printf '  %-34s ours %7.3f s (cpu %6.2f s)\n' "test $tree_mib MiB mixed archive" "$t_ours" "$last_cpu"
best_of t_ours rss_extract_small "$vnarc" extract -q -p "$password" small.vna -o out/ --overwrite
c_ours=$last_cpu
best_of t_unzip rss_unzip unzip -q -P "$password" small.zip -d out
compare "extract 5000 x 1 KiB" "$t_ours" "$c_ours" "$t_unzip" "$last_cpu" "unzip -P"
before_each=

echo
echo "== Peak resident memory of vnarc (KiB)"
printf '  create %s MiB: %s   create small: %s   extract %s MiB: %s   test %s MiB: %s   extract small: %s\n' \
    "$tree_mib" "$rss_create" "$rss_create_small" "$tree_mib" "$rss_extract" "$tree_mib" "$rss_test" \
    "$rss_extract_small"

echo
echo "== Summary (peer time / vnarc time; above 1: vnarc is faster)"
for line in "${summary[@]}"; do echo "  $line"; done
printf '  %-34s %6d KiB\n' "peak RSS, extract $tree_mib MiB" "$rss_extract"
