#!/usr/bin/env bash
# Speed of vnarc beside the tools a user compares it with, measured in one run on this machine
# and printed as ratios (peer time / our time: above 1 means we are faster):
#   - DES-CBC decryption (scripts/benchmark-des.sh when present, else the Google Benchmark
#     figures beside `openssl speed`);
#   - three data sets: a mixed tree of 256 MiB (a third text, a third copies of ELF programs
#     from /usr/bin, a third random), a copy of /usr/include, and 5000 files of 1 KiB;
#   - extraction of each against `pigz -d | tar -x`, `tar -xzf`, `igzip -d | tar -x` (where
#     igzip is installed) over a tar.gz made by pigz -9, and the older peers where they apply:
#     `openssl enc -d -des-cbc | zlib inflate` over the mixed tree as one stream, `unzip -P`
#     over the small files;
#   - creation of each (default options, with a password) against `tar -c | pigz -9`, and
#     `zip -r -9 -P` for the mixed tree and the small files; the archive sizes;
#   - peak resident memory of each of our commands;
#   - a summary of the speed targets: each measured ratio beside its target.
# Runs are paired: every run of a row runs each of its commands once, in an order that turns
# from run to run, so load from other work falls on all of them alike. A row reports each
# command's median wall time over VN_BENCH_RUNS runs (default 5) and its median CPU time (user
# and system of every process it started). Inputs, archives and outputs are on tmpfs
# (/dev/shm when it has room, else $TMPDIR); each run writes into a fresh output folder, made
# outside the timing. The load average is printed at the start and the end: the machine is
# shared, so the figures are noisy.
# Usage: scripts/benchmark.sh [--no-des] [--quick]   (--quick: 32 MiB tree, one run)
#        VN_BENCH_CMAKE_ARGS adds options to the Release build (e.g. -DVN_ISAL_INFLATE_DEFAULT=ON).
set -euo pipefail
# Numbers are parsed and printed with a decimal point whatever the caller's locale is.
export LC_ALL=C LANG=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BENCHMARK_BUILD_DIR:-$root/build/benchmark-release}"
runs="${VN_BENCH_RUNS:-5}"
tree_mib=256
des=1
for arg in "$@"; do
    case "$arg" in
    --no-des) des=0 ;;
    --quick) tree_mib=32 runs=1 ;;
    *) echo "usage: $0 [--no-des] [--quick]" >&2; exit 2 ;;
    esac
done

for tool in zip unzip openssl python3 tar pigz; do
    command -v "$tool" >/dev/null || { echo "benchmark: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
have_igzip=0
command -v igzip >/dev/null && have_igzip=1

started=$(date +%s)
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), load average at start: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) cores"

# shellcheck disable=SC2086 # VN_BENCH_CMAKE_ARGS is a list of options
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF \
    -DVN_BUILD_BENCHMARKS=ON ${VN_BENCH_CMAKE_ARGS:-} >/dev/null
targets=(vnarc vn_zlib_inflate_filter)
[ "$des" = 1 ] && [ ! -f "$root/scripts/benchmark-des.sh" ] && targets+=(vn_benchmarks)
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
vnarc="$build/vnarc"
inflate="$build/benchmarks/vn_zlib_inflate_filter"

# Everything on tmpfs when it has room: some seven times the tree, the /usr/include copy and
# its archives and outputs.
need_kib=$(((tree_mib * 7 + 1024) * 1024))
parent="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
    [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge "$need_kib" ]; then
    parent=/dev/shm
fi
work="$(mktemp -d "$parent/vn-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
password=benchmark

# The timer: runs VN_BENCH_RUNS paired rounds of a row's commands (name, preparation, command
# triples; the preparation runs before each run of its command, outside the timing) and prints
# per command: name, median wall seconds, median CPU seconds, largest peak RSS in KiB. wait4
# gives the CPU time and peak RSS of the command's whole process tree.
cat >"$work/measure.py" <<'PY'
import os, statistics, subprocess, sys, time

runs = int(sys.argv[1])
triples = sys.argv[2:]
names, preps, commands = triples[0::3], triples[1::3], triples[2::3]
walls = {n: [] for n in names}
cpus = {n: [] for n in names}
rss = {n: 0 for n in names}
for run in range(runs):
    for k in range(len(names)):
        j = (run + k) % len(names)
        subprocess.run(["bash", "-c", preps[j]], check=True)
        start = time.perf_counter()
        child = subprocess.Popen(["bash", "-o", "pipefail", "-c", commands[j]],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit("benchmark: failed (%d): %s" % (child.returncode, commands[j]))
        walls[names[j]].append(elapsed)
        cpus[names[j]].append(usage.ru_utime + usage.ru_stime)
        rss[names[j]] = max(rss[names[j]], usage.ru_maxrss)
for n in names:
    print("%s\t%.4f\t%.3f\t%d" % (n, statistics.median(walls[n]), statistics.median(cpus[n]), rss[n]))
PY

# measure ROW NAME PREP COMMAND [NAME PREP COMMAND ...]: times a row; its results go to
# wall/cpu/rss["ROW|NAME"] and its names, ours first, to row_names[ROW].
declare -A wall=() cpu=() rss=() row_names=()
measure() {
    local row=$1 name w c r names=""
    shift
    (cd "$work" && python3 "$work/measure.py" "$runs" "$@") >"$work/measured"
    while IFS=$'\t' read -r name w c r; do
        wall["$row|$name"]=$w cpu["$row|$name"]=$c rss["$row|$name"]=$r
        names+="$name"$'\n'
    done <"$work/measured"
    row_names[$row]=$names
}

ratio() { awk -v o="$1" -v p="$2" 'BEGIN { printf "%.2f", (o > 0 ? p / o : 0) }'; }

# report ROW LABEL: the row's line (ours, the best peer, the ratio to it), then each peer.
report() {
    local row=$1 label=$2 ours="" best="" name
    local -a peers=()
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        if [ -z "$ours" ]; then ours=$name; continue; fi
        peers+=("$name")
        if [ -z "$best" ] || awk -v a="${wall[$row|$name]}" -v b="${wall[$row|$best]}" 'BEGIN { exit !(a < b) }'; then
            best=$name
        fi
    done <<<"${row_names[$row]}"
    printf '  %-30s %s %.3f s (cpu %.2f)   best peer %s %.3f s (cpu %.2f)   %sx\n' "$label" \
        "$ours" "${wall[$row|$ours]}" "${cpu[$row|$ours]}" "$best" "${wall[$row|$best]}" \
        "${cpu[$row|$best]}" "$(ratio "${wall[$row|$ours]}" "${wall[$row|$best]}")"
    for name in "${peers[@]}"; do
        printf '      %-32s %8.3f s (cpu %6.2f)   %6sx\n' "$name" "${wall[$row|$name]}" \
            "${cpu[$row|$name]}" "$(ratio "${wall[$row|$ours]}" "${wall[$row|$name]}")"
    done
}

# Deterministic English-like text: words drawn from a fixed list, a seed per file.
make_text() { # bytes path...
    python3 - "$@" <<'PY'
import random, sys
size, paths = int(sys.argv[1]), sys.argv[2:]
words = ("the of and to in is was that for on with as by at from his her an which are be this had not "
         "but they have one were their all there been has when who will more no if out so said what up "
         "its about into than them can only other new some could time these two may then do first any "
         "my now such like our over man me even most made after also did many before must through back "
         "years where much your way well down should because each just those people how too little state "
         "good very make world still own see men work long get here between both life being under never "
         "day same another know while last might us great old year off come since against go came right "
         "archive folder extraction password cipher window stream block entry record catalogue").split()
for seed, path in enumerate(paths):
    rng = random.Random(seed * 7919 + size)
    out = bytearray()
    while len(out) < size:
        line = " ".join(rng.choices(words, k=rng.randint(6, 16)))
        out += (line[0].upper() + line[1:] + ".\n").encode()
    open(path, "wb").write(bytes(out[:size]))
PY
}

# Copies of ELF programs, whole, from /usr/bin in name order (64 KiB to 16 MiB each) until
# BYTES are there; the last copy is cut to fit.
copy_programs() { # bytes folder
    python3 - "$1" "$2" <<'PY'
import os, sys
budget, folder = int(sys.argv[1]), sys.argv[2]
for name in sorted(os.listdir("/usr/bin")):
    if budget <= 0:
        break
    path = os.path.join("/usr/bin", name)
    if os.path.islink(path) or not os.path.isfile(path):
        continue
    if not 65536 <= os.path.getsize(path) <= 16 << 20:
        continue
    with open(path, "rb") as source:
        if source.read(4) != b"\x7fELF":
            continue
        source.seek(0)
        data = source.read(budget)
    open(os.path.join(folder, name), "wb").write(data)
    budget -= len(data)
PY
}

echo "== Preparing data in $work (tree of $tree_mib MiB, median of $runs paired runs)"
mkdir -p "$work/mixed/random" "$work/mixed/text" "$work/mixed/bin" "$work/small"
third=$((tree_mib * 1048576 / 3))
files=8
texts=()
for ((i = 0; i < files; i++)); do texts+=("$work/mixed/text/t$i.txt"); done
make_text $((third / files)) "${texts[@]}"
copy_programs "$third" "$work/mixed/bin"
random_bytes=$((tree_mib * 1048576 - third / files * files - third))
for ((i = 0; i < files; i++)); do # the last file takes what the division leaves
    part=$((random_bytes / files + (i == files - 1 ? random_bytes % files : 0)))
    head -c "$part" /dev/urandom >"$work/mixed/random/r$i.bin"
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
# The files and folders of /usr/include without its links (several lead out of it).
cp -a /usr/include "$work/include"
find "$work/include" -type l -delete
count_of() { find "$work/$1" -type f | wc -l; }
size_of() { find "$work/$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }
echo "  mixed: $(count_of mixed) files, $(size_of mixed) bytes ($(count_of mixed/bin) programs)"
echo "  /usr/include copy: $(count_of include) files, $(size_of include) bytes"
echo "  small: $(count_of small) files, $(size_of small) bytes"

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

# The data sets: folder, label.
sets=(mixed include small)
declare -A label=([mixed]="$tree_mib MiB mixed tree" [include]="/usr/include copy" [small]="5000 x 1 KiB")

echo
echo "== Creation (default options; vnarc and zip with a password)"
for set in "${sets[@]}"; do
    triples=(vnarc "rm -f $set.vna" "'$vnarc' create -q -p $password $set.vna $set"
        "tar -c | pigz -9" "rm -f $set.tar.gz" "tar -c -f - $set | pigz -9 >$set.tar.gz")
    if [ "$set" != include ]; then
        triples+=("zip -r -9 -P" "rm -f $set.zip" "zip -q -r -9 -P $password $set.zip $set")
    fi
    measure "create $set" "${triples[@]}"
    report "create $set" "create ${label[$set]}"
    # The zip of the /usr/include copy is only made for its size.
    [ -f "$work/$set.zip" ] || (cd "$work" && zip -q -r -9 -P "$password" "$set.zip" "$set")
    printf '      archive sizes: vnarc %s, tar.gz (pigz -9) %s, zip -9 %s bytes\n' \
        "$(stat -c %s "$work/$set.vna")" "$(stat -c %s "$work/$set.tar.gz")" "$(stat -c %s "$work/$set.zip")"
done

echo
echo "== Extraction (peers: the tar.gz of pigz -9, without a password)"
fresh="rm -rf out && mkdir out"
# The older peer of the mixed tree: the same files as one zlib stream (level 9), DES-CBC encrypted.
key=0123456789abcdef
iv=fedcba9876543210
(cd "$work" && cat mixed/random/* mixed/text/* mixed/bin/* |
    python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))' |
    openssl enc -des-cbc -provider legacy -provider default -K $key -iv $iv -out mixed.des)
for set in "${sets[@]}"; do
    triples=(vnarc "$fresh" "'$vnarc' extract -q -p $password $set.vna -o out/ --overwrite"
        "pigz -d | tar -x" "$fresh" "pigz -d -c $set.tar.gz | tar -x -C out -f -"
        "tar -xzf" "$fresh" "tar -xzf $set.tar.gz -C out")
    [ "$have_igzip" = 1 ] && triples+=("igzip -d | tar -x" "$fresh" "igzip -d -c $set.tar.gz | tar -x -C out -f -")
    [ "$set" = mixed ] && triples+=("openssl enc -d | zlib inflate" "$fresh"
        "openssl enc -d -des-cbc -provider legacy -provider default -K $key -iv $iv -in mixed.des | '$inflate' >out/all.bin")
    [ "$set" = small ] && triples+=("unzip -P" "$fresh" "unzip -q -P $password small.zip -d out")
    measure "extract $set" "${triples[@]}"
    report "extract $set" "extract ${label[$set]}"
done
[ "$have_igzip" = 1 ] || echo "  (igzip is not installed: its rows are left out)"
measure "test mixed" vnarc true "'$vnarc' test -q -p $password mixed.vna"
printf '  %-30s vnarc %.3f s (cpu %.2f)\n' "test ${label[mixed]}" "${wall[test mixed|vnarc]}" "${cpu[test mixed|vnarc]}"

echo
echo "== Peak resident memory of vnarc (KiB)"
for what in create extract; do
    printf '  %-8s' "$what"
    for set in "${sets[@]}"; do printf '   %s: %s' "${label[$set]}" "${rss[$what $set|vnarc]}"; done
    echo
done
printf '  %-8s   %s: %s\n' test "${label[mixed]}" "${rss[test mixed|vnarc]}"

# target LABEL ROW PEER MINIMUM: the ratio of a row to one peer beside its target (wall times;
# the ratio of CPU times stands beside it, as it says more when other work keeps the cores busy).
target() {
    local r
    r=$(ratio "${wall[$2|vnarc]}" "${wall[$2|$3]}")
    printf '  %-44s %-18s %7sx   target >= %-5s %-8s (cpu %sx)\n' "$1" "$3" "$r" "${4}x" \
        "$(awk -v r="$r" -v t="$4" 'BEGIN { print (r >= t ? "met" : "NOT met") }')" \
        "$(ratio "${cpu[$2|vnarc]}" "${cpu[$2|$3]}")"
}
size_ratio() { # set: vnarc's archive beside the zlib level 9 ones (tar.gz and zip)
    awk -v v="$(stat -c %s "$work/$1.vna")" -v g="$(stat -c %s "$work/$1.tar.gz")" \
        -v z="$(stat -c %s "$work/$1.zip")" \
        'BEGIN { printf "%d bytes: %.3f of tar.gz -9, %.3f of zip -9", v, v / g, v / z }'
}
peak_extract=0
for set in "${sets[@]}"; do
    if [ "${rss[extract $set|vnarc]}" -gt "$peak_extract" ]; then peak_extract=${rss[extract $set|vnarc]}; fi
done

echo
echo "== Targets (peer time / vnarc time, medians of $runs paired runs; above 1: vnarc is faster)"
target "extract ${label[mixed]}" "extract mixed" "pigz -d | tar -x" 2
target "extract ${label[include]}" "extract include" "pigz -d | tar -x" 1.5
target "extract ${label[small]}" "extract small" "tar -xzf" 1
target "create ${label[mixed]}, defaults" "create mixed" "tar -c | pigz -9" 1.5
target "create ${label[include]}, defaults" "create include" "tar -c | pigz -9" 1.5
printf '  %-44s %-18s %8s   target <= 16384 KiB %s\n' "peak RSS of extraction, KiB (largest)" \
    vnarc "$peak_extract" "$( [ "$peak_extract" -le 16384 ] && echo met || echo "NOT met")"
for set in mixed include; do
    printf '  %-44s vnarc %s (target: no larger than today'"'"'s level 9 archive)\n' \
        "archive size, ${label[$set]}" "$(size_ratio "$set")"
done
echo "  load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg); took $(($(date +%s) - started)) s"
