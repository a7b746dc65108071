#!/usr/bin/env bash
# Builds the native benchmarks in Release mode, runs them, and prints OpenSSL's DES-CBC
# decryption speed on this machine as the reference for our DES figure.
# Usage: scripts/benchmark.sh [Google Benchmark options, e.g. --benchmark_filter=Des]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VN_BENCHMARK_BUILD_DIR:-$root/build/benchmark-release}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF \
    -DVN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target vn_benchmarks

"$build/benchmarks/vn_benchmarks" "$@"

echo
if command -v openssl >/dev/null 2>&1; then
    # The last line is the cipher's row: thousands of bytes per second for each block size;
    # its last column is the largest block size.
    row="$(openssl speed -provider legacy -provider default -evp des-cbc -decrypt 2>/dev/null | tail -n 1)"
    awk -v row="$row" 'BEGIN {
        n = split(row, fields, " ")
        value = fields[n]
        sub(/k$/, "", value)
        bytes = value * 1000
        printf "OpenSSL reference, des-cbc decrypt, largest block size: %.1f MB/s = %.1f MiB/s\n",
            bytes / 1e6, bytes / 1048576
        print "(Google Benchmark reports bytes_per_second in binary units: its M/s are MiB/s.)"
    }'
else
    echo "OpenSSL reference: openssl is not installed"
fi
