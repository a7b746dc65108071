#!/usr/bin/env bash
# Unpacks the Debian package into a scratch root (no installation on the machine) and runs the
# installed vnarc on the bundled sample: version, list, test, extract, and a self-extracting
# archive made without --stub, which must carry the installed extractor.
set -euo pipefail
cd "$(dirname "$0")/.."

package=${1:-$(ls build/package/vnarc_*.deb)}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$package" "$root"

vnarc="$root/usr/bin/vnarc"
for file in "$vnarc" "$root/usr/share/man/man1/vnarc.1" \
  "$root/usr/share/bash-completion/completions/vnarc" \
  "$root/usr/share/vnarc/vnsfx.exe" "$root/usr/share/vnarc/vnarc.exe"; do
  [ -f "$file" ] || { echo "check-package: missing ${file#"$root"}" >&2; exit 1; }
done
version=$(grep -oP 'project\(vnarchive VERSION \K[0-9.]+' CMakeLists.txt)
[ "$("$vnarc" --version)" = "vnarc $version" ] || { echo "check-package: wrong version" >&2; exit 1; }

export VNARC_PASSWORD=vzorek
"$vnarc" list -q samples/sample.vna >/dev/null
"$vnarc" test -q samples/sample.vna
"$vnarc" extract -q samples/sample.vna -o "$root/out"
diff -r samples/source "$root/out"

"$vnarc" create -q --sfx "$root/sample.exe" samples/source
cmp -n "$(stat -c %s "$root/usr/share/vnarc/vnsfx.exe")" "$root/sample.exe" "$root/usr/share/vnarc/vnsfx.exe"
"$vnarc" test -q "$root/sample.exe"
echo "check-package: the installed vnarc works (package $(basename "$package"))"
