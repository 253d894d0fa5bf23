#!/usr/bin/env bash
# Makes the Windows zip from the `windows` preset's build: hueshift.exe, the
# README and the manual page as plain text (both with CR LF line ends, as
# Notepad and the console show them). Refuses an hueshift.exe that needs a
# DLL Windows does not have.
# Usage: scripts/windows-zip.sh [WINDOWS_BUILD_DIR]   (default build/windows)
# Writes WINDOWS_BUILD_DIR/hueshift-VERSION-windows-x64.zip and prints its path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/windows}" && pwd)
exe=$build/src/driver/hueshift.exe
version=$(sed -n 's/^project(hueshift VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name=hueshift-$version-windows-x64

# Only DLLs that every Windows has.
system_dlls='^(kernel32|msvcrt|ntdll|advapi32|user32|shell32)\.dll$'
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
for dll in $dlls; do
  if ! tr 'A-Z' 'a-z' <<<"$dll" | grep -Eq "$system_dlls"; then
    echo "windows-zip: hueshift.exe needs $dll, which Windows does not have" >&2
    exit 1
  fi
done

stage=$build/zip/$name
rm -rf "$build/zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/hueshift.exe" "$exe"
crlf() { sed 's/$/\r/'; }
# The README's parts that concern this build: the opening, "Using it" without
# what only the Linux build has (hueview, the backup folder, host file
# locks), and the Windows section.
awk -v RS= -v ORS='\n\n' '
  /^## / { section = $0; sub(/\n.*/, "", section) }
  section == "" || section ~ /^## Windows/ { print; next }
  section ~ /^## Using it/ && !/hueview|HUESHIFT_BACKUP|flock/ { print }
' "$here/README.md" | crlf >"$stage/README.txt"
if grep -q 'hueview --dry-run\|HUESHIFT_BACKUP=DIR' "$stage/README.txt"; then
  echo "windows-zip: README.txt sends the user to what this build does not have" >&2
  exit 1
fi
# The manual page as text: no overstriking, no escape sequences.
GROFF_NO_SGR=1 groff -man -Tutf8 -P-c -P-b -P-u "$here/doc/hueshift.1" 2>/dev/null | crlf \
  >"$stage/hueshift.txt"
[ -s "$stage/hueshift.txt" ] || { echo "windows-zip: the manual did not format" >&2; exit 1; }
rm -f "$build/$name.zip"
(cd "$build/zip" && TZ=UTC zip -q -X -r "$build/$name.zip" "$name")
echo "$build/$name.zip"
