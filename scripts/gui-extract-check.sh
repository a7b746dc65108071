#!/usr/bin/env bash
# End-to-end check of the extractor's dialogs: builds the Windows programs, makes a
# self-extracting archive of samples/source (password "vzorek"), runs it under Wine on a virtual
# display, types the password and a new destination, confirms the completion box and compares
# the extracted tree with samples/source. Screenshots of the dialogs land in the output folder.
# Not part of scripts/test.sh: it needs Xvfb, xdotool and ImageMagick.
#
# VN_GUI_BUILD: the Windows build folder (default build/windows, configured from its preset);
# VN_GUI_PREFIX: the Wine prefix (made afresh); VN_GUI_OUT: the output folder; VN_GUI_SOURCE:
# the tree to archive instead of samples/source (with many small files the extractor also
# decodes ahead on a second thread).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${VN_GUI_BUILD:-build/windows}
out=${VN_GUI_OUT:-build/gui-extract-check}
source_tree=${VN_GUI_SOURCE:-$root/samples/source}
export WINEPREFIX=${VN_GUI_PREFIX:-$root/$build/gui-wineprefix}
source scripts/wine-env.sh

if [ "$build" = build/windows ]; then
  cmake --preset windows >/dev/null
fi
cmake --build "$build" -j2 --target vnsfx vnarc >/dev/null

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
echo "=== fresh Wine prefix $WINEPREFIX"
wine_fresh_prefix

xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A display nobody uses, started before any Wine process of this run: the prefix's desktop
# process keeps the display it was started with.
display=
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.2; done

echo "=== self-extracting archive"
inputs=()
for item in "$source_tree"/*; do inputs+=("$(winepath -w "$item")"); done
timeout 120 wine "$build/vnarc.exe" create -q -p vzorek --sfx \
  --stub "$(winepath -w "$root/$build/vnsfx.exe")" "$(winepath -w "$out/vzorek.exe")" "${inputs[@]}"

# Waits (at most $2 seconds) for a visible window whose title matches $1; prints its id.
wait_window() {
  local id
  for _ in $(seq $(($2 * 4))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.25
  done
  echo "timed out waiting for a window named '$1'" >&2
  return 1
}

shot() {
  import -window root "$out/$1.png"
  echo "screenshot $out/$1.png"
}

# Starts the extractor ($3, default vzorek.exe), fills in the main dialog with password $1 and
# destination $2.
start_and_confirm() {
  local program=${3:-vzorek.exe}
  (cd "$out" && timeout 180 wine "$program" >>"$out/wine.log" 2>&1) &
  wine_pid=$!
  local main
  main=$(wait_window "archív" 60)
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true
  sleep 0.5
  # The password field has the focus; Shift+Tab moves to the destination field and selects it.
  xdotool type --delay 40 "$1"
  xdotool key shift+Tab
  xdotool type --delay 20 "$(winepath -w "$2")"
  sleep 0.3
}

# A run that must fail: the progress dialog stays open with the error heading and "Zavřít", no
# completion box appears, and nothing is written. Arguments: password, destination, program,
# screenshot name, and what the failure messages call the case.
expect_failed_run() {
  start_and_confirm "$1" "$2" "$3"
  xdotool key Return
  progress=$(wait_window "Dešifrování archívu" 60)
  sleep 2
  shot "$4"
  if xdotool search --onlyvisible --name "Veltrane Archive Encryption" >/dev/null 2>&1; then
    echo "a completion box appeared for $5"
    exit 1
  fi
  xdotool windowactivate --sync "$progress" 2>/dev/null || xdotool windowfocus --sync "$progress" || true
  xdotool key Return
  wait "$wine_pid"
  [ -z "$(ls -A "$2" 2>/dev/null)" ] || { echo "files were written for $5"; exit 1; }
}

echo "=== extractor, wrong password"
expect_failed_run spatne "$out/spatne" vzorek.exe wrong-password "a wrong password"

echo "=== extractor whose end was cut off"
# A trailer cut short is a damaged archive.
head -c -60 "$out/vzorek.exe" >"$out/useknuty.exe"
expect_failed_run vzorek "$out/useknuty" useknuty.exe cut-trailer "an archive whose end was cut off"

echo "=== extractor"
destination="$out/vystup"
start_and_confirm vzorek "$destination"
shot main-dialog-filled
xdotool key Return

box=$(wait_window "Veltrane Archive Encryption" 120)
sleep 0.5
shot completion
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box" || true
xdotool key Return

wait "$wine_pid"
echo "=== compare"
diff -r "$source_tree" "$destination"
echo "The tree extracted through the dialogs equals $source_tree."

# Waits (at most $1 seconds) for the extractor to end.
wait_exit() {
  for _ in $(seq $(($1 * 4))); do
    if ! kill -0 "$wine_pid" 2>/dev/null; then wait "$wine_pid" || true; return 0; fi
    sleep 0.25
  done
  echo "the extractor did not end within $1 s"
  return 1
}

echo "=== extractor again, Storno while the overwrite question is open"
start_and_confirm vzorek "$destination"
xdotool key Return
question=$(wait_window "Veltrane Archive Encryption" 60)
progress=$(wait_window "Dešifrování archívu" 10)
sleep 0.5
shot overwrite-question
# Storno in the progress dialog: the main thread keeps serving the worker while the question,
# modal on the worker thread, is still open. Without a window manager keys reach only some
# windows, so both are clicked: the uncovered right end of Storno, then "Ne" in the question.
click_at() { # window id, x and y relative to it
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
eval "$(xdotool getwindowgeometry --shell "$progress" | grep -E '^(WIDTH|HEIGHT)=')"
click_at "$progress" $((WIDTH - 18)) $((HEIGHT - 20))
sleep 1
kill -0 "$wine_pid" 2>/dev/null || { echo "the extractor ended before the question was answered"; exit 1; }
shot storno-during-question
eval "$(xdotool getwindowgeometry --shell "$question" | grep -E '^(WIDTH|HEIGHT)=')"
click_at "$question" $((WIDTH * 243 / 390)) $((HEIGHT - 24))
wait_exit 30
diff -r "$source_tree" "$destination"
echo "Storno during a question ended the run and left the extracted tree as it was."
