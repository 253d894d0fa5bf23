#!/usr/bin/env bash
# Makes the Windows zip from the `windows` preset's build: hueshift.exe and
# hueview.exe and huerestore.exe, the README of the Windows build
# (doc/README-windows.txt) and the manual pages as plain text (all with CR LF
# line ends, as Notepad and the console show them). Refuses a program that
# needs a DLL Windows does not have.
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
system_only() {  # system_only EXE: fails when EXE imports a DLL beyond Windows' own
  local dll dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p')
  for dll in $dlls; do
    if ! tr 'A-Z' 'a-z' <<<"$dll" | grep -Eq "$system_dlls"; then
      echo "windows-zip: ${1##*/} needs $dll, which Windows does not have" >&2
      exit 1
    fi
  done
}
system_only "$exe"

stage=$build/zip/$name
rm -rf "$build/zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/hueshift.exe" "$exe"
crlf() { sed 's/$/\r/'; }
crlf <"$here/doc/README-windows.txt" >"$stage/README.txt"
# The manual page as text: no overstriking, no escape sequences.
GROFF_NO_SGR=1 groff -man -Tutf8 -P-c -P-b -P-u "$here/doc/hueshift.1" 2>/dev/null | crlf \
  >"$stage/hueshift.txt"
[ -s "$stage/hueshift.txt" ] || { echo "windows-zip: the manual did not format" >&2; exit 1; }

# hueview.exe and its manual (the manual of every build: README.txt says
# which options this one lacks).
add_hueview() {
  local view=$build/src/view/hueview.exe
  system_only "$view"
  x86_64-w64-mingw32-strip -o "$stage/hueview.exe" "$view"
  GROFF_NO_SGR=1 groff -man -Tutf8 -P-c -P-b -P-u "$here/doc/hueview.1" 2>/dev/null | crlf \
    >"$stage/hueview.txt"
  [ -s "$stage/hueview.txt" ] || { echo "windows-zip: hueview's manual did not format" >&2; exit 1; }
}
add_hueview

# The restore program of the job journal, and its manual.
add_huerestore() {
  local restore=$build/src/driver/huerestore.exe
  system_only "$restore"
  x86_64-w64-mingw32-strip -o "$stage/huerestore.exe" "$restore"
  GROFF_NO_SGR=1 groff -man -Tutf8 -P-c -P-b -P-u "$here/doc/huerestore.1" 2>/dev/null | crlf \
    >"$stage/huerestore.txt"
  [ -s "$stage/huerestore.txt" ] || { echo "windows-zip: huerestore's manual did not format" >&2; exit 1; }
}
add_huerestore
rm -f "$build/$name.zip"
(cd "$build/zip" && TZ=UTC zip -q -X -r "$build/$name.zip" "$name")
echo "$build/$name.zip"
