#!/usr/bin/env bash
# DES-CBC decryption throughput, ours beside OpenSSL's in one run, as ratios:
#  1. each kernel this CPU runs (and the choice by CPU features), Google Benchmark over 1 MiB
#     pieces, against `openssl speed -evp des-cbc -decrypt` (16 KiB blocks);
#  2. the Windows vnarc.exe under Wine testing an encrypt-only (stored) archive, and the native
#     vnarc on the same archive, against `openssl enc -d -des-cbc` over the same bytes;
#  3. each kernel of the 32-bit Windows build under Wine against the figure of part 1.
# Usage: scripts/benchmark-des.sh        (VN_DES_BENCH_MIB sets part 2's size, default 256;
#        VN_DES_BENCH_WINE=0 skips the Windows part)
set -euo pipefail
# Numbers are parsed and printed with a decimal point whatever the caller's locale is.
export LC_ALL=C LANG=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BENCHMARK_BUILD_DIR:-$root/build/benchmark-release}"
mib="${VN_DES_BENCH_MIB:-256}"
legacy=(-provider legacy -provider default)

if ! command -v openssl >/dev/null 2>&1; then
    echo "benchmark-des: openssl is not installed (scripts/install-deps.sh)" >&2
    exit 1
fi

# MB/s (10^6 bytes) of OpenSSL's des-cbc decryption of 16 KiB blocks.
openssl_speed() {
    openssl speed "${legacy[@]}" -seconds 3 -bytes 16384 -evp des-cbc -decrypt 2>/dev/null |
        awk 'END { v = $NF; sub(/k$/, "", v); printf "%.1f", v * 1000 / 1e6 }'
}

# Best CPU time (user + system, seconds) of three runs of a command. CPU time, as openssl speed
# and Google Benchmark count it, keeps the figures fair on a machine that other work shares.
best_of_three() {
    local best="" t
    for _ in 1 2 3; do
        t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.4f", $1 + $2 }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best="$t"; fi
    done
    echo "$best"
}

echo "== DES-CBC decryption: kernels against openssl speed =="
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF \
    -DVN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target vn_benchmarks >/dev/null
json="$("$build/benchmarks/vn_benchmarks" --benchmark_filter='BM_DesCbcDecrypt' --benchmark_format=json 2>/dev/null)"
reference="$(openssl_speed)"
printf '%-26s %10s %8s\n' "decryption" "MB/s" "x OpenSSL"
printf '%-26s %10s %8s\n' "openssl speed des-cbc" "$reference" "1.00"
echo "$json" | awk -v ref="$reference" '
    /"name":/ { name = $2; gsub(/[",]/, "", name); label = ""; rate = "" }
    /"bytes_per_second":/ { rate = $2; gsub(/,/, "", rate) }
    /"label":/ { label = $2; gsub(/[",]/, "", label) }
    /"error_occurred": true/ { rate = "" }
    /^    }/ {
        if (rate == "") next
        what = (name ~ /Kernel/) ? "kernel " label : "chosen by CPU"
        printf "%-26s %10.1f %8.2f\n", "vn " what, rate / 1e6, rate / 1e6 / ref
    }'

if [ "${VN_DES_BENCH_WINE:-1}" = 0 ]; then exit 0; fi
echo
echo "== vnarc test of a ${mib} MiB encrypt-only archive against openssl enc -d =="
native_build="$root/build/native"
windows_build="$root/build/windows"
cmake --preset native >/dev/null && cmake --build --preset native -j2 --target vnarc >/dev/null
have_wine=0
if command -v wine >/dev/null 2>&1 && cmake --preset windows >/dev/null 2>&1 &&
    cmake --build --preset windows -j2 --target vnarc >/dev/null 2>&1; then
    have_wine=1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
head -c $((mib * 1048576)) /dev/urandom >"$work/in/random.bin"
"$native_build/vnarc" create -q --store -p bench "$work/store.vna" "$work/in"
size=$(stat -c %s "$work/store.vna")

# OpenSSL over the same number of bytes (whole blocks, no padding check).
head -c $((size / 8 * 8)) "$work/store.vna" >"$work/cipher.bin"
t_openssl=$(best_of_three openssl enc -d -des-cbc "${legacy[@]}" -nopad -K 3b3898371520f75e \
    -iv 0102030405060708 -in "$work/cipher.bin" -out /dev/null)
t_native=$(best_of_three "$native_build/vnarc" test -q -p bench "$work/store.vna")
rate() { awk -v s="$size" -v t="$1" 'BEGIN { printf "%.1f", s / t / 1e6 }'; }
printf '%-34s %10s %8s\n' "whole-archive decryption" "MB/s" "x OpenSSL"
printf '%-34s %10s %8s\n' "openssl enc -d -des-cbc" "$(rate "$t_openssl")" "1.00"
printf '%-34s %10s %8.2f\n' "vnarc test (native)" "$(rate "$t_native")" \
    "$(awk -v a="$t_openssl" -v b="$t_native" 'BEGIN { print a / b }')"
if [ "$have_wine" = 1 ]; then
    source "$root/scripts/wine-env.sh"
    [ -d "$WINEPREFIX" ] || wine_fresh_prefix
    export LANG=C LC_ALL=C # wine-env.sh chose the Czech locale; no Czech text is shown here
    # Wine's start-up is not decryption: take the time of a run that only prints its help.
    t_start=$(best_of_three wine "$windows_build/vnarc.exe" --help)
    t_wine=$(best_of_three wine "$windows_build/vnarc.exe" test -q -p bench "Z:${work//\//\\}\\store.vna")
    t_wine_net=$(awk -v a="$t_wine" -v b="$t_start" 'BEGIN { printf "%.4f", a - b }')
    printf '%-34s %10s %8.2f\n' "vnarc.exe test (Wine, 32-bit)" "$(rate "$t_wine_net")" \
        "$(awk -v a="$t_openssl" -v b="$t_wine_net" 'BEGIN { print a / b }')"
    echo "(CPU time of Wine's start-up, ${t_start} s, subtracted from ${t_wine} s)"

    echo
    echo "== kernels of the Windows build under Wine (32-bit) against openssl speed (${reference} MB/s) =="
    cmake --build --preset windows -j2 --target des_kernel_speed >/dev/null
    printf '%-26s %10s %8s\n' "decryption" "MB/s" "x OpenSSL"
    wine "$windows_build/benchmarks/des_kernel_speed.exe" 2 | tr -d '\r' | awk -v ref="$reference" '{
        what = ($1 == "chosen") ? "chosen by CPU" : "kernel " $1
        printf "%-26s %10.1f %8.2f\n", "vn.exe " what, $2, $2 / ref
    }'
else
    echo "vnarc.exe under Wine: skipped (no Wine or no Windows build)"
fi
