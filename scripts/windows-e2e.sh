#!/usr/bin/env bash
# End-to-end tests of hueshift.exe under Wine, headless, in a Wine prefix of
# its own: scratch trees reached through drive letters of the prefix
# (dosdevices links), hidden and system files (user.DOSATTRIB, which Wine
# reads as Samba does), long names seen by their short names, a second
# drive with a volume label, a closed standard output; and the Linux build
# and the Windows build run on copies of the same tree with the same
# attributes, which must select, print and leave the same bytes where the
# two hosts' mappings agree. Where they do not, the difference is asserted
# as it is, with its reason (see "Where the hosts differ" in README.md).
#
# Usage: scripts/windows-e2e.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# (the builds of the `windows` preset and of a Linux preset: hueshift, mkmenu).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
exe=$win_build/src/driver/hueshift.exe
linux=$linux_build/src/driver/hueshift
mkmenu=$linux_build/tools/mkmenu
wine_run=$here/scripts/wine-run.sh
export WINEPREFIX=${WINEPREFIX:-$win_build/wineprefix}
export WINEDEBUG=-all

work=$(mktemp -d /tmp/hueshift-win-e2e.XXXXXX)
cleanup() {
  rm -f "$WINEPREFIX/dosdevices/t:" "$WINEPREFIX/dosdevices/e:"
  rm -rf "$work" "$WINEPREFIX/drive_c/hse2e"
}
trap cleanup EXIT
passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1"
}
check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# clear DIR...: makes each folder empty (and writable), keeping the folder.
clear() {
  for d in "$@"; do
    mkdir -p "$d"
    chmod -R u+w "$d"
    find "$d" -mindepth 1 -delete
  done
}
# menu NAME VARIANT: a menu file of two records whose size depends on VARIANT.
menu() { "$mkmenu" --generate $((8 + $2)) 3 2 2 "$1" >/dev/null; }
# dosattrib PATH VALUE: the DOS attributes as Wine and Samba keep them.
dosattrib() { setfattr -n user.DOSATTRIB -v "\"$2\"" "$1"; }

# The tree both builds convert; entries are made in name order, so that
# creation order (Linux) and name order (Windows, Wine) agree. Birth times
# come from the kernel's coarse clock (a tick of 1 to 4 ms): two entries
# made within one tick tie, and the tie goes by inode number, which a
# cleared folder hands out again in any order. So each entry waits for
# the next tick before it is made.
tick() { sleep 0.01; }
make_tree() {
  local t=$1
  mkdir -p "$t"
  menu "$t/A.MEN" 1 && tick
  menu "$t/B.HLP" 2 && tick
  for i in $(seq 0 255); do printf '%02X=%02X\r\n' "$i" $(((i * 7 + 3) % 256)); done >"$t/COLORS.TAB"
  tick
  menu "$t/H.MEN" 3 && dosattrib "$t/H.MEN" 0x22 && tick
  menu "$t/R.MNU" 4 && chmod 444 "$t/R.MNU" && tick
  menu "$t/S.MEN" 5 && dosattrib "$t/S.MEN" 0x24 && tick
  mkdir "$t/SUB" && tick
  menu "$t/SUB/C.MEN" 6 && tick
  mkdir "$t/SUB/HSUB" && dosattrib "$t/SUB/HSUB" 0x12 && tick
  menu "$t/SUB/HSUB/D.HLP" 7 && tick
  menu "$t/SUB/U.MEN" 8 && tick
  printf 'not a menu file' >"$t/Z.DAT"
}

# Runs the Windows build with its output in $out_win (CR LF made LF, the
# test drive T: shown as C:, the banner's host named as on Linux) and its
# status in $status_win.
run_windows() {
  local raw=$work/raw.out
  status_win=0
  (cd "$work" && "$wine_run" "$exe" "$@") >"$raw" 2>/dev/null || status_win=$?
  crlf_ok=true
  if grep -q $'[^\r]$' "$raw" || grep -q $'^$' "$raw"; then crlf_ok=false; fi
  out_win=$(tr -d '\r' <"$raw" | sed 's/T:\\/C:\\/g; s/^hueshift for Windows:/hueshift for POSIX hosts:/')
}
run_linux() {
  status_linux=0
  out_linux=$(cd "$1" && shift && "$linux" "$@") || status_linux=$?
}

# same NAME ARGS...: both builds on fresh copies of the tree, the arguments
# written with drive C: (T: for the Windows build).
same() {
  local name=$1
  shift
  clear "$work/win" "$work/linux" "$work/orig"
  make_tree "$work/win"
  make_tree "$work/linux"
  make_tree "$work/orig"
  local args=()
  for a in "$@"; do args+=("${a//C:\\/T:\\}"); done
  run_windows "${args[@]}"
  run_linux "$work/linux" "$@"
  chmod -R u+w "$work/win" "$work/linux"
  if [ "$out_win" = "$out_linux" ] && [ "$status_win" = "$status_linux" ] && $crlf_ok &&
    diff -r "$work/win" "$work/linux" >/dev/null; then
    local changed
    changed=$(diff -rq "$work/orig" "$work/linux" | wc -l || true)
    pass "same on both hosts: $name (status $status_linux, $changed files changed)"
  else
    fail "same on both hosts: $name"
    diff <(echo "$out_linux") <(echo "$out_win") || true
    echo "status linux $status_linux windows $status_win; CR LF $crlf_ok"
    diff -r "$work/win" "$work/linux" || true
  fi
}

# The drives T: (the trees compared) and E: are linked before Wine starts:
# its mount manager keeps the drive list that it found then. Their folders
# stay; only what they hold changes. A Wine server of this prefix that is
# still running (the unit tests just ran in it) is ended first.
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
/usr/lib/wine/wineserver64 -w 2>/dev/null || true
mkdir -p "$work/win" "$work/e" "$WINEPREFIX/dosdevices"
ln -sfn "$work/win" "$WINEPREFIX/dosdevices/t:"
ln -sfn "$work/e" "$WINEPREFIX/dosdevices/e:"
printf 'Hueshift E2E' >"$work/e/.windows-label"  # the mount manager reads it once too
menu "$work/e/X.MEN" 3
"$wine_run" "$exe" >/dev/null 2>&1 || true  # makes the prefix once, before the timed runs

same "built-in map, one pattern" 'C:\*.MEN'
same "menu and help files" 'C:\A.MEN' 'C:\*.HLP'
same "hidden files with /H" 'C:\*.MEN/H'
same "system files with /Y" 'C:\*.MEN/Y'
same "sub-directories with /S, a hidden one left out" 'C:\*.MEN/S' 'C:\*.HLP/S'
same "hidden sub-directory with /S/H" 'C:\SUB\*.*/S/H'
same "read-only file: cannot open" 'C:\*.MNU'
same "read-only, hidden and system files and sub-directories with /A" 'C:\*.MEN/A'
same "everything, ending at a file that is no menu file" 'C:\*.*/S/H/Y'
same "verbose run" '//' 'C:\SUB\C.MEN'
same "colour table" '-C:\COLORS.TAB' 'C:\*.MEN'
same "colour table, verbose" '//' '-C:\COLORS.TAB' 'C:\SUB\*.MEN'
same "no file found" 'C:\*.XYZ'
same "bad file specification" 'C:\*.MEN/Q'
same "usage" '-'

# Where the hosts differ, asserted as they are.
clear "$work/win" "$work/linux"
make_tree "$work/win"
make_tree "$work/linux"
dosattrib "$work/win/A.MEN" 0x0
dosattrib "$work/linux/A.MEN" 0x0
run_windows 'T:\*.MEN/M'
run_linux "$work/linux" 'C:\*.MEN/M'
# Wine adds the DOSATTRIB bits to its own archive bit, so A.MEN is still
# "modified since the last backup" there; the Linux backend takes 0x20 from
# the value.
check "archive bit: a DOSATTRIB without 0x20 clears it on Linux only" \
  test "$(grep -c '^File: C:\\A.MEN' <<<"$out_win")/$(grep -c '^File: C:\\A.MEN' <<<"$out_linux")" = 1/0

clear "$work/win" "$work/linux"
for t in win linux; do
  menu "$work/$t/G.MEN" 1 && chmod 464 "$work/$t/G.MEN"
done
run_windows 'T:\G.MEN'
run_linux "$work/linux" 'C:\G.MEN'
# Read-only from the permissions: the owner's write bit on Linux, any write
# bit under Wine.
check "read-only: owner's write bit on Linux, any write bit under Wine" \
  test "$status_win/$(grep -c 'cannot open' <<<"$out_linux")" = 0/1

clear "$work/win" "$work/linux"
for t in win linux; do
  menu "$work/$t/A.MEN" 1 && ln -s A.MEN "$work/$t/LINK.MEN"
done
run_windows 'T:\*.MEN'
run_linux "$work/linux" 'C:\*.MEN'
# A host symbolic link: invisible to the Linux build; Wine 8 shows it as
# the file it points to, not as a reparse point (on Windows a link is one,
# and invisible).
check "symbolic link: invisible on Linux, followed by Wine" \
  test "$(grep -c '^File: C:\\LINK.MEN' <<<"$out_win")/$(grep -c '^File: C:\\LINK.MEN' <<<"$out_linux")" = 1/0

clear "$work/win" "$work/linux"
for t in win linux; do
  menu "$work/$t/Z.MEN" 1
  menu "$work/$t/Y.MEN" 2
  menu "$work/$t/A.MEN" 3
done
run_windows 'T:\*.MEN'
run_linux "$work/linux" 'C:\*.MEN'
# Windows lists a directory as its file system does (NTFS and Wine: by
# name); the Linux backend in creation order.
check "directory order: by name on Windows, by creation on Linux" \
  test "$(grep '^File:' <<<"$out_win" | tr '\n' ' ')/$(grep '^File:' <<<"$out_linux" | tr '\n' ' ')" = \
  'File: C:\A.MEN File: C:\Y.MEN File: C:\Z.MEN /File: C:\Z.MEN File: C:\Y.MEN File: C:\A.MEN '

# Dates in a zone whose daylight saving rules changed (New York: summer
# time from April until 2006, from March since 2007): both builds take a
# file's local date by the rules of its own year, so /D selects alike.
# A.MEN was written at 2001-03-19 23:30 local time, B.MEN an hour later.
clear "$work/win" "$work/linux"
for t in win linux; do
  menu "$work/$t/A.MEN" 1 && touch -d '2001-03-20 04:30 UTC' "$work/$t/A.MEN"
  menu "$work/$t/B.MEN" 2 && touch -d '2001-03-20 05:30 UTC' "$work/$t/B.MEN"
done
TZ=America/New_York run_windows 'T:\*.MEN/D:03-20-2001'
TZ=America/New_York run_linux "$work/linux" 'C:\*.MEN/D:03-20-2001'
check "dates by the daylight saving rules of their year, alike on both hosts" \
  test "$out_win" = "$out_linux" -a "$(grep '^File:' <<<"$out_linux")" = 'File: C:\B.MEN'

# Long names: invisible on Linux, seen by their short names on Windows.
clear "$work/win" "$work/linux"
mkdir -p "$work/win" "$work/linux"
menu "$work/win/a long name.men" 1
menu "$work/linux/a long name.men" 1
menu "$work/linux/L.MEN" 1
cp "$work/linux/L.MEN" "$work/before.men"
run_windows 'T:\*.MEN'
short=$(sed -n 's/^File: C:\\\(.*\)$/\1/p' <<<"$out_win")
check "long name seen by its short name ($short)" \
  test "$status_win" = 0 -a -n "$short" -a "${short/\~/}" != "$short"
run_linux "$work/linux" 'C:\*.MEN'
check "the file behind the short name converted as the Linux build converts" \
  cmp -s "$work/win/a long name.men" "$work/linux/L.MEN"
check "the Linux build does not see the long name" \
  cmp -s "$work/linux/a long name.men" "$work/before.men"
run_windows "T:\\$short"
check "the short name names the file" test "$status_win" = 0

# A second drive with its own current directory and a volume label, used
# from a current directory on drive C: (relative names there).
rm -rf "$WINEPREFIX/drive_c/hse2e"
mkdir -p "$work/e/DIR" "$WINEPREFIX/drive_c/hse2e/here"
menu "$work/e/DIR/E.MEN" 1
menu "$WINEPREFIX/drive_c/hse2e/here/C.MEN" 2
status=0
raw=$(cd "$WINEPREFIX/drive_c/hse2e/here" &&
  "$wine_run" "$exe" 'E:\DIR\*.MEN' 'E:DIR\E.MEN' '*.MEN' 2>/dev/null | tr -d '\r') || status=$?
check "second drive and relative names on the current drive" \
  test "$status/$(grep '^File:' <<<"$raw" | tr '\n' ' ')" = \
  '0/File: E:\DIR\E.MEN File: E:\DIR\E.MEN File: C:\HSE2E\HERE\C.MEN '
status=0
raw=$("$wine_run" "$exe" 'Q:\*.MEN' 2>/dev/null | tr -d '\r') || status=$?
check "a drive letter Windows does not have is a bad file specification" \
  test "$status/$(grep -c 'bad file specification' <<<"$raw")" = 2/1

# The Windows backend's own test of the second drive and its label.
status=0
HUESHIFT_TEST_DRIVE=E "$wine_run" "$win_build/src/dos/win/dos_win_tests.exe" \
  --gtest_filter=WinDosDriveTest.* --gtest_brief=1 >"$work/gtest.out" 2>&1 || status=$?
check "second drive: root, current directory and volume label (dos_win_tests)" \
  test "$status/$(grep -c "SKIPPED" "$work/gtest.out")" = 0/0

# A closed or broken output never stops the conversion.
clear "$work/win" "$work/linux"
make_tree "$work/win"
make_tree "$work/linux"
run_linux "$work/linux" 'C:\*.MEN'
status=0
(cd "$work" && "$wine_run" "$exe" 'T:\*.MEN' 2>/dev/null >&-) || status=$?
check "closed standard output: converted all the same" \
  test "$status" = 0 -a "$(cmp -s "$work/win/A.MEN" "$work/linux/A.MEN" && echo same)" = same
clear "$work/win" && make_tree "$work/win"
status=0
(cd "$work" && "$wine_run" "$exe" 'T:\*.MEN' 2>/dev/null | (exec 0<&-)) || status=$?
check "output into a pipe nobody reads: converted all the same" \
  cmp -s "$work/win/A.MEN" "$work/linux/A.MEN"

# HUESHIFT_BACKUP: this build keeps no backup folder, so it converts
# nothing when asked for one.
clear "$work/win" "$work/orig"
make_tree "$work/win"
make_tree "$work/orig"
export HUESHIFT_BACKUP=BAK
run_windows 'T:\*.MEN'
unset HUESHIFT_BACKUP
check "HUESHIFT_BACKUP: refused, no file touched" \
  test "$status_win" = 2 -a "$(echo "$out_win" | tail -n 1)" = \
  "HUESHIFT_BACKUP: not supported by this build" -a -z "$(diff -rq "$work/orig" "$work/win")"

# Ctrl-C between pages: Wine turns a SIGINT of its process into the console
# event. The run's verbose output (far more than the program's buffer and
# the pipe's hold) goes into a FIFO that is read only after the interrupt,
# so that the run is still busy when it comes.
clear "$work/win" "$work/orig"
for i in $(seq -w 1 120); do
  "$mkmenu" --generate 20 10 40 2 "$work/win/F$i.MEN" >/dev/null
  cp "$work/win/F$i.MEN" "$work/orig/F$i.MEN"
done
rm -f "$work/fifo" && mkfifo "$work/fifo"
(cd "$work" && exec "$wine_run" "$exe" // 'T:\*.MEN' >"$work/fifo" 2>/dev/null) &
pid=$!
exec 3<"$work/fifo"
read -r -u 3 _ # the banner's first line: the handler is in place
sleep 1
kill -INT "$pid"
tr -d '\r' <&3 >"$work/ctrl-c.out"
exec 3<&-
status=0
wait "$pid" || status=$?
changed=0; echo "ctrl-c run: status $status, $(wc -c <"$work/ctrl-c.out") bytes, last: $(tail -n 1 "$work/ctrl-c.out")"
for f in "$work"/win/F*.MEN; do cmp -s "$f" "$work/orig/${f##*/}" || changed=$((changed + 1)); done
# 0xC000013A, of which a Unix parent sees the low byte.
check "Ctrl-C: stops between two pages with STATUS_CONTROL_C_EXIT ($changed of 120 files touched)" \
  test "$status/$(tail -n 1 "$work/ctrl-c.out" | grep -c ': converted ok$')" = 58/1 \
  -a "$changed" -gt 0 -a "$changed" -lt 120

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
