#!/usr/bin/env bash
# Installs what is missing, builds the native, sanitized and Windows targets, and runs every
# test suite: natively, under the sanitizers (the suites that run threads also under
# ThreadSanitizer), every fuzz target briefly, and the Windows binaries under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local preset=$1
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs"
}

run_suite native
run_suite sanitize
# Only the suites that run threads, built and run under ThreadSanitizer (the preset names them).
run_suite tsan

# A short run of every fuzz target (scripts/fuzz.sh runs them as long as asked).
bash scripts/fuzz.sh 10

echo "=== windows: configure and build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
source scripts/wine-env.sh
echo "=== windows: fresh Wine prefix in $WINEPREFIX"
wine_fresh_prefix
echo "=== windows: tests under Wine"
# One Wine server for the whole run, so each suite starts fast; suites run one at a time.
status=0
ctest --preset windows || status=$?
wineserver -k >/dev/null 2>&1 || true

# The Debian package, unpacked into a scratch root: the installed vnarc on the sample.
echo "=== package: build, unpack and run the installed vnarc"
bash scripts/package.sh
bash scripts/check-package.sh || status=$?
exit $status
