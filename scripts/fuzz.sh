#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and runs each for SECONDS (default 60), starting
# from the seeds the build makes and the corpus earlier runs kept. Exits non-zero when any target
# finds something (crash, sanitizer report, leak, hang, wrong result); the input that did it is in
# build/fuzz/findings/, the target's log in build/fuzz/logs/.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

build=$PWD/build/fuzz
jobs=$(nproc)
echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

mkdir -p "$build/findings" "$build/logs"
status=0
# target, its seeds, the largest input it is given
for entry in fuzz_archive_list_test:archive:65536 fuzz_archive_extract:archive:65536 \
    fuzz_archive_ahead:archive:65536 fuzz_archive_create:tree:4096 fuzz_stage_push:stages:16384; do
  IFS=: read -r target seeds maxLength <<<"$entry"
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/logs/$target.log
  echo "=== fuzz: $target for $seconds s"
  if "$build/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$maxLength" \
      -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
      "$corpus" "$build/seeds/$seeds" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  else
    status=1
    echo "!!! $target found something (log: $log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|(removed|changed|created) outside|pushed |against |decoded ahead|the trees differ|the archiver refused|vnarc [a-z]+ failed|the extracted tree|the archive depends|artifact_prefix|Test unit written)' "$log" | head -20 || tail -20 "$log"
  fi
done
exit $status
