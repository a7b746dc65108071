#!/usr/bin/env bash
# Builds the Windows programs and a Release vnarc, and makes the Debian package that installs
# vnarc, its man page, its bash completion and, under share/vnarc/, vnsfx.exe and vnarc.exe.
# Prints the package's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >/dev/null

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target vnsfx vnarc >/dev/null

cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVN_BUILD_TESTS=OFF \
  -DVN_BUILD_BENCHMARKS=OFF -DVN_WINDOWS_BUILD_DIR="$PWD/build/windows" >/dev/null
cmake --build build/package -j "$jobs" --target vnarc >/dev/null
rm -f build/package/vnarc_*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/vnarc_*.deb
