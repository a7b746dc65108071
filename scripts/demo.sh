#!/usr/bin/env bash
# The product's main job on the bundled sample. First the command-line tool: lists, tests and
# extracts samples/sample.vna (password "vzorek") with the native vnarc and checks the extracted
# tree against samples/source, from which the archive was made. Then the extractor itself:
# scripts/gui-extract-check.sh builds vnsfx.exe, makes a self-extracting archive of
# samples/source and runs it under Wine on a virtual display, answering its dialogs.
# VN_DEMO_GUI=0 skips the second part.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target vnarc >/dev/null

vnarc=build/native/vnarc
out=build/demo
rm -rf "$out"
mkdir -p "$out"

echo "=== vnarc list"
"$vnarc" list -p vzorek samples/sample.vna
echo "=== vnarc test"
"$vnarc" test -p vzorek samples/sample.vna
echo "=== vnarc extract -o $out"
"$vnarc" extract -p vzorek -o "$out" samples/sample.vna

diff -r samples/source "$out"
echo "The extracted tree in $out equals samples/source."

if [ "${VN_DEMO_GUI:-1}" != 0 ]; then
  echo "=== the extractor vnsfx.exe under Wine, driven through its dialogs"
  bash scripts/gui-extract-check.sh
fi
