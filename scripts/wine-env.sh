# Sourced by the scripts that run Windows programs: a Wine prefix of the project's own, quiet,
# 32-bit, with Czech code page 1250 for the ANSI texts.
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/windows/wineprefix}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=cs_CZ.UTF-8
export LC_ALL=cs_CZ.UTF-8

# Makes a fresh prefix (about 7 s); no display is needed for it.
wine_fresh_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1
  wineserver -w
}
