#!/usr/bin/env bash
# Shows the two question boxes of the Windows build under Xvfb and Wine in the Czech locale,
# takes a screenshot of each and answers them with Esc (each must return IDCANCEL); then checks
# that the questions of a run belong to the progress dialog and that its bar scales any total.
# Not part of scripts/test.sh: it needs Xvfb, xdotool and ImageMagick.
#   bash scripts/gui-check.sh [build-dir] [wine-prefix] [screenshot-dir]
set -euo pipefail
build=${1:-build/windows}
prefix=${2:-$build/wineprefix}
shots=${3:-$build/gui-check}
display=:${VN_GUI_DISPLAY:-77}
mkdir -p "$shots"

export WINEPREFIX=$(realpath -m "$prefix") WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=cs_CZ.UTF-8 DISPLAY=$display
[ -d "$WINEPREFIX" ] || wineboot -i

Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1

wine "$build/tests/app_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter='QuestionBoxDisplayTest.*' >"$shots/run.log" 2>&1 &
run=$!

# Caption of both boxes (string 46).
for n in 1 2; do
  window=
  for _ in $(seq 60); do
    window=$(xdotool search --onlyvisible --name 'Veltrane Archive Encryption' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { echo "question box $n did not appear"; kill $run; exit 1; }
  sleep 1
  import -window root "$shots/question-$n.png"
  xdotool windowfocus --sync "$window" 2>/dev/null || true # no window manager: may fail
  xdotool key Escape
  sleep 1
done

wait $run
cat "$shots/run.log"

# The questions of a run are owned by the progress dialog, which stays usable, and its bar follows
# totals above 2 GiB (no keys needed).
wine "$build/tests/app_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter='QuestionOwnerTest.*:ProgressBarTest.*' >"$shots/owner.log" 2>&1 || { cat "$shots/owner.log"; exit 1; }
cat "$shots/owner.log"
echo "screenshots: $shots/question-1.png $shots/question-2.png"
