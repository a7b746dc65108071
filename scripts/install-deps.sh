#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine. Safe to run again: it only
# installs what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-format
  zlib1g-dev libisal-dev libdeflate-dev libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  openssl
  clang libclang-rt-dev llvm libssl-dev
  zip unzip time python3
  pigz isal
  g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386 xvfb xdotool locales imagemagick
)

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages and not root; run as root: $*" >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  need_root "${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine shows Czech texts right only under a locale whose ANSI code page is 1250.
if ! locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$'; then
  need_root "cs_CZ.UTF-8 locale"
  sed -i 's/^# *cs_CZ.UTF-8/cs_CZ.UTF-8/' /etc/locale.gen
  grep -q '^cs_CZ.UTF-8' /etc/locale.gen || echo 'cs_CZ.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen
fi
