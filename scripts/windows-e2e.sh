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
# Disk images (made with mkfs.fat and mtools, checked with fsck.fat) and
# the backup folder are converted and kept alike by both builds too, and
# the job journal is the same; huerestore.exe puts the originals back.
#
# hueview.exe: its dry run prints what hueshift.exe's real run on an
# identical tree prints, and leaves the tree as it was; its verdicts,
# --colours, --table-skeleton and --check-table equal the Linux hueview's on
# the same files; its PNG images and its report have the Linux hueview's
# pixels; and its pages, drawn in Wine's console (on a pseudo terminal), are
# the Linux hueview's text and colours.
#
# Usage: scripts/windows-e2e.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# (the builds of the `windows` preset and of a Linux preset: hueshift, mkmenu,
# pngpixels).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
win_build=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
exe=$win_build/src/driver/hueshift.exe
view_exe=$win_build/src/view/hueview.exe
restore_exe=$win_build/src/driver/huerestore.exe
linux=$linux_build/src/driver/hueshift
linux_view=$linux_build/src/view/hueview
mkmenu=$linux_build/tools/mkmenu
wine_run=$here/scripts/wine-run.sh
export WINEPREFIX=${WINEPREFIX:-$win_build/wineprefix}
export WINEDEBUG=-all

work=$(mktemp -d /tmp/hueshift-win-e2e.XXXXXX)
cleanup() {
  # The persistent server started below, with the programs it keeps.
  [ -n "${wineserver:-}" ] && "$wineserver" -k 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/t:" "$WINEPREFIX/dosdevices/e:"
  rm -rf "$work" "$WINEPREFIX/drive_c/hse2e" "$WINEPREFIX/drive_c/APP" \
    "$WINEPREFIX"/drive_c/users/*/MENUS.ORIG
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
check() {  # check NAME COMMAND...: passes when the command succeeds, else shows it
  local name=$1
  shift
  if "$@"; then
    pass "$name"
  else
    fail "$name"
    echo "  saw: $*"
  fi
}

# clear DIR...: makes each folder empty (and writable), keeping the folder.
clear() {
  for d in "$@"; do
    mkdir -p "$d"
    chmod -R u+w "$d"
    find "$d" -mindepth 1 -delete
  done
}
# wait_for COMMAND...: waits until the command succeeds, polling; false
# when it has not after a minute (a backstop, far beyond what a loaded
# machine takes).
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.01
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
# the next tick before it is made: until a file made now is born later
# than one made just before (where the file system keeps no birth times
# there is no tick to wait for).
tick() {
  local probe=$work/.tick born
  rm -f "$probe".*
  : >"$probe.0"
  born=$(stat -c %.9W "$probe.0")
  if [ "${born%%.*}" != 0 ] && [ "${born%%.*}" != - ]; then
    while : >"$probe.1" && [ "$(stat -c %.9W "$probe.1")" = "$born" ]; do rm "$probe.1"; done
  fi
  rm -f "$probe".*
}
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

# The prefix is made first, by its first boot (wine-run.sh makes it once,
# whoever asks first): a dosdevices folder made before it would keep Wine
# from giving it its drive C:, and the boot would never end.
"$wine_run" cmd /c exit >/dev/null 2>&1 || true
# The drives T: (the trees compared) and E: are linked while no Wine server
# of the prefix runs: the mount manager keeps the drive list (and E:'s
# label) that it found when it started. Their folders stay; only what they
# hold changes. A server still running (the unit tests just ran in it) is
# ended first.
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver64 || command -v wineserver)
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
mkdir -p "$work/win" "$work/e"
ln -sfn "$work/win" "$WINEPREFIX/dosdevices/t:"
ln -sfn "$work/e" "$WINEPREFIX/dosdevices/e:"
printf 'Hueshift E2E' >"$work/e/.windows-label"
menu "$work/e/X.MEN" 3
# One server (and so one mount manager) for the whole script: a server
# that ends when its last program does, between two runs, takes the mount
# manager with it, and the next run's would race its first look-ups with
# the start of a new one. The drives are ready when cmd sees E:'s label.
"$wineserver" -p 2>/dev/null || true
ready=false
for _ in $(seq 1 60); do
  if "$wine_run" cmd /c vol E: 2>/dev/null | tr -d '\r' | grep -q 'Hueshift E2E'; then
    ready=true
    break
  fi
  sleep 1
done
$ready || echo "windows-e2e: drive E: shows no label after 60 s: $("$wine_run" cmd /c vol E: 2>&1 | tr -d '\r')"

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
  menu "$work/$t/Z.MEN" 1 && tick
  menu "$work/$t/Y.MEN" 2 && tick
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
# A name with a character that the console's code page lacks (U+4E2D, in
# none of the Latin ones) names no file: refused, saying so.
lacks_code_page="?.MEN: holds a character that the console's code page (437) lacks, which no DOS \
name can hold: name it by its short name (dir /x shows it)"
status=0
raw=$(LANG=C.UTF-8 "$wine_run" "$exe" $'\xe4\xb8\xad.MEN' 2>/dev/null | tr -d '\r') || status=$?
check "a name outside the console's code page is refused, saying so" \
  test "$status/$(tail -n 1 <<<"$raw")" = "2/$lacks_code_page"
status=0
raw=$(LANG=C.UTF-8 "$wine_run" "$view_exe" --colours $'\xe4\xb8\xad.MEN' 2>&1 | tr -d '\r') ||
  status=$?
check "hueview.exe: a name outside the console's code page is refused, saying so" \
  test "$status/$raw" = "2/hueview: $lacks_code_page"

# The Windows backend's own test of the second drive and its label.
status=0
HUESHIFT_TEST_DRIVE=E "$wine_run" "$win_build/src/dos/win/dos_win_tests.exe" \
  --gtest_filter=WinDosDriveTest.* --gtest_brief=1 >"$work/gtest.out" 2>&1 || status=$?
skipped=$(grep -c "SKIPPED" "$work/gtest.out" || true)
check "second drive: root, current directory and volume label (dos_win_tests)" \
  test "$status/$skipped" = 0/0
if [ "$status/$skipped" != 0/0 ]; then
  tr -d '\r' <"$work/gtest.out"
  "$wine_run" cmd /c vol E: 2>&1 | tr -d '\r'
fi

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

# Disk images (HUESHIFT_DRIVES): made with mkfs.fat and mtools, converted by
# both builds from copies of one image, each in a folder of its own that is
# the current directory (the mapping's relative paths start there). Both
# must print the same, leave a volume that fsck.fat passes, and leave the
# same bytes but for the time and date that closing a written file stamps
# into its directory entry (bytes 22 to 25 of the 32-byte entry).
# floppy IMAGE: a 1.44 MB FAT12 floppy, menus in its root and in SUB.
floppy() {
  local src=$work/imgsrc
  clear "$src"
  menu "$src/A.MEN" 1 && menu "$src/B.HLP" 2 && menu "$src/C.MEN" 6
  printf 'not a menu file' >"$src/Z.DAT"
  rm -f "$1"
  mkfs.fat -C "$1" 1440 >/dev/null
  mcopy -i "$1" "$src/A.MEN" "$src/B.HLP" "$src/Z.DAT" ::
  mmd -i "$1" ::SUB
  mcopy -i "$1" "$src/C.MEN" ::SUB/C.MEN
}
# disk IMAGE: an 8 MB disk with two FAT12 partitions (MBR), menus in the second.
disk() {
  local src=$work/imgsrc
  clear "$src"
  menu "$src/D.MEN" 3 && menu "$src/E.HLP" 4
  rm -f "$1"
  truncate -s 8M "$1"
  printf 'start=2048, size=4096, type=1\nstart=6144, type=1\n' | sfdisk -q "$1"
  mkfs.fat -F 12 --offset 2048 "$1" 2048 >/dev/null 2>&1
  mkfs.fat -F 12 --offset 6144 "$1" 2048 >/dev/null 2>&1
  mcopy -i "$1@@3145728" "$src/D.MEN" "$src/E.HLP" ::
}
# stamps_only A B: the two images differ at most in directory entries' times and dates.
stamps_only() {
  # (cmp's own status says only that they differ: pipefail must not take it.)
  { cmp -l "$1" "$2" || true; } |
    awk '{ o = ($1 - 1) % 32; if (o < 22 || o > 25) bad = 1 } END { exit bad }'
}
# same_image NAME MAKER IMAGE MAPPING ARGS...: both builds on fresh copies.
same_image() {
  local name=$1 maker=$2 image=$3 mapping=$4
  shift 4
  clear "$work/imgwin" "$work/imglinux"
  "$maker" "$work/imgwin/$image"
  cp "$work/imgwin/$image" "$work/imglinux/$image"
  cp "$work/imgwin/$image" "$work/orig.img"
  for t in imgwin imglinux; do
    for i in $(seq 0 255); do printf '%02X=%02X\r\n' "$i" $(((i * 5 + 1) % 256)); done \
      >"$work/$t/COLORS.TAB"
  done
  local raw=$work/raw.out
  status_win=0
  (cd "$work/imgwin" && HUESHIFT_DRIVES=$mapping "$wine_run" "$exe" "$@") >"$raw" 2>/dev/null ||
    status_win=$?
  out_win=$(tr -d '\r' <"$raw" | sed 's/^hueshift for Windows:/hueshift for POSIX hosts:/')
  status_linux=0
  out_linux=$(cd "$work/imglinux" && HUESHIFT_DRIVES=$mapping "$linux" "$@") || status_linux=$?
  # fsck.fat checks a bare volume: the floppy, or the disk's second partition.
  local fsck_ok=true volume=$work/imgwin/$image
  if [ "$maker" = disk ]; then
    volume=$work/volume.img
    dd if="$work/imgwin/$image" of="$volume" bs=512 skip=6144 count=4096 status=none
  fi
  fsck.fat -n "$volume" >/dev/null 2>&1 || fsck_ok=false
  if [ "$out_win" = "$out_linux" ] && [ "$status_win" = "$status_linux" ] && $fsck_ok &&
    stamps_only "$work/imgwin/$image" "$work/imglinux/$image"; then
    local changed=same
    cmp -s "$work/orig.img" "$work/imgwin/$image" || changed=changed
    pass "same image on both hosts: $name (status $status_linux, image $changed)"
  else
    fail "same image on both hosts: $name"
    diff <(echo "$out_linux") <(echo "$out_win") || true
    echo "status linux $status_linux windows $status_win; fsck $fsck_ok"
    cmp -l "$work/imgwin/$image" "$work/imglinux/$image" | head -5 || true
  fi
}
same_image "floppy, /S" floppy a.img 'A=a.img' 'A:\*.MEN/S' 'A:\*.HLP'
same_image "floppy as C: beside a folder, verbose" floppy a.img 'C=a.img;D=.' '//' '*.MEN'
same_image "floppy, colour table on a mapped folder" floppy a.img 'A=a.img;C=.' '-C:\COLORS.TAB' 'A:\*.MEN/S'
same_image "MBR partition 2" disk hd.img 'D=hd.img@2' 'D:\*.*'
same_image "no such partition" disk hd.img 'D=hd.img@3' 'D:\*.*'
same_image "no such image" floppy a.img 'A=b.img' 'A:\*.MEN'

# An image with a backup folder beside it: the originals of the image's
# files under BAK\A on both hosts, alike.
clear "$work/imgwin" "$work/imglinux"
floppy "$work/imgwin/a.img"
cp "$work/imgwin/a.img" "$work/imglinux/a.img"
mkdir -p "$work/imgwin/BAK" "$work/imglinux/BAK"
rm -rf "$work/imgorig" && mkdir -p "$work/imgorig"
mcopy -s -i "$work/imgwin/a.img" ::/ "$work/imgorig/"
status_win=0
out_win=$(cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img HUESHIFT_BACKUP=BAK "$wine_run" "$exe" \
  'A:\*.MEN/S' 2>/dev/null | tr -d '\r' | sed 's/^hueshift for Windows:/hueshift for POSIX hosts:/') ||
  status_win=$?
status_linux=0
out_linux=$(cd "$work/imglinux" && HUESHIFT_DRIVES=A=a.img HUESHIFT_BACKUP=BAK "$linux" 'A:\*.MEN/S') ||
  status_linux=$?
check "image with a backup folder: the same copies on both hosts, each the original" \
  test "$status_win/$out_win" = "$status_linux/$out_linux" -a "$status_win" = 0 \
  -a -z "$(diff -r "$work/imgwin/BAK/A" "$work/imglinux/BAK/A")" \
  -a "$(cmp -s "$work/imgwin/BAK/A/SUB/C.MEN" "$work/imgorig/SUB/C.MEN" && echo same)" = same \
  -a "$(cmp -s "$work/imgwin/BAK/A/A.MEN" "$work/imgorig/A.MEN" && echo same)" = same

# An image that another program holds is refused, and one that hueshift.exe
# holds is refused to others: the Linux build (an OFD lock) and Wine's
# LockFileEx (a POSIX lock underneath) see each other's locks. The holder
# is held in the middle of its run by its output, a FIFO read only later.
clear "$work/imgwin"
floppy "$work/imgwin/a.img"
for i in $(seq -w 1 40); do "$mkmenu" --generate 20 10 40 2 "$work/imgsrc/F$i.MEN" >/dev/null; done
mcopy -i "$work/imgwin/a.img" "$work"/imgsrc/F*.MEN ::
hold() {  # hold WHO: starts a run of WHO (linux or windows) on a.img that waits on its output
  rm -f "$work/fifo" && mkfifo "$work/fifo"
  if [ "$1" = linux ]; then
    (cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img exec "$linux" // 'A:\*.MEN' >"$work/fifo") &
  else
    (cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img exec "$wine_run" "$exe" // 'A:\*.MEN' \
      >"$work/fifo" 2>/dev/null) &
  fi
  holder=$!
  exec 3<"$work/fifo"
  read -r -u 3 _
}
release() {
  cat <&3 >/dev/null
  exec 3<&-
  wait "$holder" || true
}
in_use='A=a.img: the image is in use: another program (an emulator?) holds a lock on it'
hold linux
status=0
raw=$(cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img "$wine_run" "$exe" 'A:\*.MEN' 2>/dev/null |
  tr -d '\r') || status=$?
release
check "an image that another program locks is refused" \
  test "$status/$(tail -n 1 <<<"$raw")" = "2/$in_use"
hold windows
status=0
raw=$(cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img "$linux" 'A:\*.MEN') || status=$?
release
check "while hueshift.exe holds an image, others are refused" \
  test "$status/$(tail -n 1 <<<"$raw")" = "2/$in_use"

# HUESHIFT_BACKUP: both builds keep the originals alike (the Windows build
# under T:, the test drive, the Linux build under C:), hide the folder from
# every search, and keep a copy already there on a second run.
backup_both() {  # backup_both ARGS...: a run of each build with the backup folder BAK in its tree
  HUESHIFT_BACKUP='T:\BAK' run_windows "${@//C:\\/T:\\}"
  out_linux=$(cd "$work/linux" && HUESHIFT_BACKUP=BAK "$linux" "$@") && status_linux=0 ||
    status_linux=$?
}
clear "$work/win" "$work/linux" "$work/orig"
for t in win linux orig; do make_tree "$work/$t"; done
mkdir -p "$work/win/BAK" "$work/linux/BAK"
backup_both 'C:\*.MEN/S/H' 'C:\*.HLP/S'
chmod -R u+w "$work/win" "$work/linux"
check "backup: the same output and the same copies on both hosts" \
  test "$out_win" = "$out_linux" -a "$status_win" = "$status_linux" \
  -a -z "$(diff -r "$work/win/BAK/T" "$work/linux/BAK/C")" \
  -a -z "$(diff -r -x BAK "$work/win" "$work/linux")"
check "backup: every copy is the original, and the folder was never converted" \
  test -z "$(cd "$work/win/BAK/T" && find . -type f -exec cmp -s {} "$work/orig/{}" \; -o -type f -print)" \
  -a "$(grep -c 'BAK' <<<"$out_win")" = 0 -a "$(find "$work/win/BAK" -name '*.tmp' | wc -l)" = 0
cp "$work/win/A.MEN" "$work/once.men"
backup_both '-C:\COLORS.TAB' 'C:\*.MEN'
check "backup: a second run keeps the copy already there" \
  test "$status_win" = 0 -a "$(cmp -s "$work/win/BAK/T/A.MEN" "$work/orig/A.MEN" && echo kept)" = kept \
  -a "$(cmp -s "$work/win/A.MEN" "$work/once.men" || echo again)" = again
rm -rf "$work/before" && cp -a "$work/win" "$work/before"
HUESHIFT_BACKUP='T:\' run_windows 'T:\*.MEN'
check "backup: refused when the folder is a drive's root" \
  test "$status_win/$(tail -n 1 <<<"$out_win")" = "2/HUESHIFT_BACKUP: C:\\: the root of drive \
T:, which a backup folder must not be (make a folder for it)"
# What cmd keeps of set HUESHIFT_BACKUP="T:\BAK", and a file for a folder.
HUESHIFT_BACKUP='"T:\BAK"' run_windows 'T:\*.MEN'
check "backup: a value in quotes is refused, saying what to type" \
  test "$status_win/$(tail -n 1 <<<"$out_win")" = "2/HUESHIFT_BACKUP: \"C:\\BAK\": the quotes are \
part of the value (cmd keeps them): set HUESHIFT_BACKUP=C:\\BAK"
HUESHIFT_BACKUP='T:\A.MEN' run_windows 'T:\*.MEN'
check "backup: a file for the folder is refused as no folder" \
  test "$status_win/$(tail -n 1 <<<"$out_win")" = "2/HUESHIFT_BACKUP: C:\\A.MEN: not a folder"
status=0
raw=$(cd "$work/win" && HUESHIFT_DRIVES='C=SUB' HUESHIFT_BACKUP=. "$wine_run" "$exe" 'C:\*.MEN' \
  2>/dev/null | tr -d '\r') || status=$?
raw_linux=$(cd "$work/linux" && HUESHIFT_DRIVES='C=SUB' HUESHIFT_BACKUP=. "$linux" 'C:\*.MEN' |
  sed 's/^hueshift for POSIX hosts:/hueshift for Windows:/') || true
check "backup: refused when a mapped folder lies inside it, as on Linux" \
  test "$status/$(tail -n 1 <<<"$raw")" = "2/HUESHIFT_BACKUP: drive C: lies inside the backup folder" \
  -a "$raw" = "$raw_linux"
check "backup: nothing touched by the refused runs" diff -r "$work/before" "$work/win"

# Ctrl-C between pages: Wine turns a SIGINT of its process into the console
# event. The run's verbose output (far more than the program's buffer and
# the pipe's hold) goes into a FIFO that is read only after the interrupt,
# so that the run is still busy when it comes; it comes once a file has
# been converted.
clear "$work/win" "$work/orig"
for i in $(seq -w 1 120); do
  "$mkmenu" --generate 20 10 40 2 "$work/win/F$i.MEN" >/dev/null
  cp "$work/win/F$i.MEN" "$work/orig/F$i.MEN"
done
mkdir -p "$work/win/BAK"
rm -f "$work/fifo" && mkfifo "$work/fifo"
(cd "$work" && HUESHIFT_BACKUP='T:\BAK' exec "$wine_run" "$exe" // 'T:\*.MEN' >"$work/fifo" \
  2>/dev/null) &
pid=$!
exec 3<"$work/fifo"
read -r -u 3 _ # the banner's first line: the handler is in place
some_converted() {
  local f
  for f in "$work"/win/F*.MEN; do cmp -s "$f" "$work/orig/${f##*/}" || return 0; done
  return 1
}
wait_for some_converted || echo "windows-e2e: no file converted within a minute of the start"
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
# The backup folder after the stop: a copy of every file touched, each the
# original, no temporary file left; a second run then converts the rest
# (the job's journal leaves those done as they are) and keeps every copy as
# it was.
copies_ok() {
  local f n=0
  for f in "$work"/win/F*.MEN; do
    local copy=$work/win/BAK/T/${f##*/}
    if cmp -s "$f" "$work/orig/${f##*/}"; then continue; fi
    cmp -s "$copy" "$work/orig/${f##*/}" || return 1
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] && [ -z "$(find "$work/win/BAK" -name '*.tmp')" ]
}
check "Ctrl-C with a backup folder: every file touched has its original kept" copies_ok
HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
check "Ctrl-C, then a second run: all converted, every copy still the original" \
  test "$status_win" = 0 -a "$(ls "$work/win/BAK/T" | wc -l)" = 120 && copies_ok

# The job journal (HUESHIFT_BACKUP) and huerestore.exe: the same journal
# as the Linux build's, a file converted once per job however many runs it
# takes (a Ctrl-C in the middle, then the same command again), the journal
# locked against a second run, and huerestore.exe putting back every
# original byte for byte, with its date and attributes.
job_tests() {
  # journal_text FILE: the journal without what differs between the hosts
  # and runs: the moments, a host file's place, and the test drive's letter.
  journal_text() {
    sed -E 's/"at":"[^"]*"/"at":_/; s/"host":"[^"]*","device":[0-9]+,"inode":[0-9]+/"host":_/;
      s/"path":"T:/"path":"C:/; s/"copy":"T\//"copy":"C\//' "$1"
  }
  moments() { sed -E 's/ on [0-9-]+ [0-9:]+ UTC:/ on _:/'; }
  clear "$work/win" "$work/linux" "$work/orig"
  for t in win linux orig; do
    make_tree "$work/$t"
    find "$work/$t" -type f -exec touch -d '2020-01-02 03:04:06' {} +  # the same dates in both
  done
  mkdir -p "$work/win/BAK" "$work/linux/BAK"
  backup_both 'C:\*.MEN/S/H' 'C:\*.HLP/S'
  local files
  files=$(grep -c '^File:' <<<"$out_linux")
  # The same lines: the Linux build writes a batch's begin lines before its
  # done lines, the Windows build (whose copies are made one by one) each
  # file's begin and done lines in turn.
  check "job: the same journal on both hosts, a begin and a done line for each of $files files" \
    test "$(journal_text "$work/win/BAK/hueshift-journal.jsonl" | sort)" = \
    "$(journal_text "$work/linux/BAK/hueshift-journal.jsonl" | sort)" \
    -a "$(grep -c '"event":"done"' "$work/win/BAK/hueshift-journal.jsonl")" = "$files" \
    -a "$(grep -c '"event":"begin"' "$work/win/BAK/hueshift-journal.jsonl")" = "$files" \
    -a "$status_win" = "$status_linux" -a "$files" -gt 3
  rm -rf "$work/once" && cp -a "$work/win" "$work/once"
  backup_both 'C:\*.MEN/S/H' 'C:\*.HLP/S'
  chmod -R u+w "$work/win"
  check "job: the same command again leaves every file as it is, alike on both hosts" \
    test "$(moments <<<"$out_win")" = "$(moments <<<"$out_linux")" \
    -a "$(grep -c 'Already converted by this job on .*: left as it is' <<<"$out_win")" = "$files" \
    -a -z "$(diff -r -x BAK "$work/once" "$work/win")"
  # A copy that others may write (Wine shows the mode bits as the access
  # control list) is never taken for an original: the run is refused.
  chmod o+w "$work/win/BAK/T/A.MEN"
  HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
  chmod o-w "$work/win/BAK/T/A.MEN"
  check "job: a copy that others may write refuses the run, touching nothing" \
    test "$status_win/$(tail -n 1 <<<"$out_win")" = \
    "2/HUESHIFT_BACKUP: C:\\BAK\\T\\A.MEN: can be written by others than its owner" \
    -a -z "$(diff -r -x BAK "$work/once" "$work/win")"

  # Ctrl-C in the middle of a job, then the same command again: every file
  # ends converted once (as the Linux build converts it in one run), the
  # one cut short from its copy; then huerestore.exe puts back the
  # originals, whose dates and system bits the run had left alone.
  clear "$work/win" "$work/orig" "$work/linux"
  for i in $(seq -w 1 120); do
    "$mkmenu" --generate 20 10 40 2 "$work/win/F$i.MEN" >/dev/null
    touch -d "2001-05-06 07:08:$(((10#$i % 30) * 2))" "$work/win/F$i.MEN"
  done
  for i in 007 042 099; do dosattrib "$work/win/F$i.MEN" 0x24; done
  cp -a "$work/win/." "$work/orig/"
  cp -a "$work/win/." "$work/linux/"
  out_linux=$(cd "$work/linux" && "$linux" 'C:\*.MEN/Y') || true
  mkdir -p "$work/win/BAK"
  rm -f "$work/fifo" && mkfifo "$work/fifo"
  (cd "$work" && HUESHIFT_BACKUP='T:\BAK' exec "$wine_run" "$exe" // 'T:\*.MEN/Y' >"$work/fifo" \
    2>/dev/null) &
  local pid=$! status=0
  exec 3<"$work/fifo"
  read -r -u 3 _
  wait_for grep -qs '"event":"done"' "$work/win/BAK/hueshift-journal.jsonl" ||
    echo "windows-e2e: no file done within a minute of the start"
  kill -INT "$pid"
  tr -d '\r' <&3 >"$work/ctrl-c.out"
  exec 3<&-
  wait "$pid" || status=$?
  local done_before
  done_before=$(grep -c '"event":"done"' "$work/win/BAK/hueshift-journal.jsonl" || true)
  check "job: Ctrl-C stops the run in the middle ($done_before of 120 files done)" \
    test "$status" = 58 -a "$done_before" -gt 0 -a "$done_before" -lt 120
  HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN/Y'
  check "job: the same command again converts the rest, nothing twice" \
    test "$status_win" = 0 \
    -a "$(grep -c 'Already converted by this job' <<<"$out_win")" = "$done_before" \
    -a -z "$(diff -r -x BAK "$work/linux" "$work/win")"
  local stamps_before
  stamps_before=$(cd "$work/orig" && stat -c '%n %Y' F*.MEN)
  status=0
  raw=$(cd "$work" && "$wine_run" "$restore_exe" --dry-run 'T:\BAK' 2>/dev/null | tr -d '\r') ||
    status=$?
  check "job: huerestore.exe --dry-run would restore all 120 and writes nothing" \
    test "$status/$(tail -n 1 <<<"$raw")" = "0/120 would be restored, 0 refused." \
    -a -z "$(diff -r -x BAK "$work/linux" "$work/win")"
  status=0
  raw=$(cd "$work" && "$wine_run" "$restore_exe" 'T:\BAK' 'T:F00?.MEN' 2>/dev/null | tr -d '\r') ||
    status=$?
  check "job: huerestore.exe with a relative specification restores those it chooses" \
    test "$status/$(tail -n 1 <<<"$raw")/$(grep -c '^Restored: T:\\F00.\.MEN$' <<<"$raw")" = \
    "0/9 restored, 0 refused./9"
  status=0
  raw=$(cd "$work" && "$wine_run" "$restore_exe" 'T:\BAK' 2>/dev/null | tr -d '\r') || status=$?
  check "job: huerestore.exe puts back every original byte for byte, with its date" \
    test "$status/$(tail -n 1 <<<"$raw")" = "0/120 restored, 0 refused." \
    -a -z "$(diff -r -x BAK "$work/orig" "$work/win")" \
    -a "$(cd "$work/win" && stat -c '%n %Y' F*.MEN)" = "$stamps_before"
  local system=0 f value
  for f in F007 F042 F099; do
    value=$(getfattr --only-values -n user.DOSATTRIB "$work/win/$f.MEN" 2>/dev/null | tr -d '"\0')
    [ -n "$value" ] && [ $((value & 4)) -ne 0 ] && system=$((system + 1))
  done
  check "job: the system files are system files again" test "$system" = 3
  HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\F001.MEN'
  check "job: after a restore, a run converts the file again" \
    test "$status_win" = 0 -a "$(cmp -s "$work/win/F001.MEN" "$work/linux/F001.MEN" && echo again)" = again

  # One run at a time: while a run holds the journal (held in the middle of
  # its run by its output, a FIFO read only later), a second run of either
  # build and huerestore.exe are refused, and touch nothing.
  clear "$work/win"
  for i in $(seq -w 1 40); do "$mkmenu" --generate 20 10 40 2 "$work/win/F$i.MEN" >/dev/null; done
  mkdir -p "$work/win/BAK"
  rm -f "$work/fifo" && mkfifo "$work/fifo"
  (cd "$work" && HUESHIFT_BACKUP='T:\BAK' exec "$wine_run" "$exe" // 'T:\*.MEN' >"$work/fifo" \
    2>/dev/null) &
  pid=$!
  exec 3<"$work/fifo"
  read -r -u 3 _
  local in_use='HUESHIFT_BACKUP: the backup folder is in use by another run'
  HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
  local second=$status_win/$(tail -n 1 <<<"$out_win")
  status=0
  raw=$(cd "$work/win" && HUESHIFT_BACKUP=BAK "$linux" 'C:\*.MEN') || status=$?
  local other=$status/$(tail -n 1 <<<"$raw")
  status=0
  raw=$(cd "$work" && "$wine_run" "$restore_exe" 'T:\BAK' 2>/dev/null | tr -d '\r') || status=$?
  local restore=$status/$(tail -n 1 <<<"$raw")
  cat <&3 >/dev/null
  exec 3<&-
  wait "$pid" || true
  check "job: a second run on a held folder is refused" test "$second" = "2/$in_use"
  check "job: a run of the Linux build sees the lock of hueshift.exe" test "$other" = "2/$in_use"
  check "job: huerestore.exe on a held folder is refused, naming it" \
    test "$restore" = "2/huerestore: T:\\BAK: the backup folder is in use by another run"
  check "job: the refused runs touched nothing" \
    test "$(grep -c '"event":"begin"' "$work/win/BAK/hueshift-journal.jsonl")" = 40 \
    -a "$(grep -c '"event":"done"' "$work/win/BAK/hueshift-journal.jsonl")" = 40 \
    -a "$(ls "$work/win/BAK/T" | wc -l)" = 40

  # The originals of files inside an image, put back by huerestore.exe
  # through the same mapping: the image's files are its own again, and the
  # volume passes fsck.fat.
  clear "$work/imgwin"
  floppy "$work/imgwin/a.img"
  rm -rf "$work/imgorig" "$work/imgback" && mkdir -p "$work/imgorig" "$work/imgback"
  mcopy -s -i "$work/imgwin/a.img" ::/ "$work/imgorig/"
  mkdir -p "$work/imgwin/BAK"
  status=0
  (cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img HUESHIFT_BACKUP=BAK "$wine_run" "$exe" 'A:\*.MEN/S' \
    >/dev/null 2>&1) || status=$?
  raw=$(cd "$work/imgwin" && HUESHIFT_DRIVES=A=a.img "$wine_run" "$restore_exe" BAK 2>/dev/null |
    tr -d '\r') || status=$?
  mcopy -s -i "$work/imgwin/a.img" ::/ "$work/imgback/"
  check "job: huerestore.exe puts the originals back inside an image" \
    test "$status/$(tail -n 1 <<<"$raw")" = "0/2 restored, 0 refused." \
    -a -z "$(diff -r "$work/imgorig" "$work/imgback")" \
    -a "$(fsck.fat -n "$work/imgwin/a.img" >/dev/null 2>&1 && echo clean)" = clean

  # huerestore.exe's command line: the same lines and statuses as the Linux
  # build's huerestore.
  local restore_linux=$linux_build/src/driver/huerestore args
  rm -rf "$work/EMPTY" && mkdir -m 700 "$work/EMPTY"
  for args in --help '' --bogus 'NOPE' '--dry-run NOPE' 'EMPTY' '--list EMPTY' '--force EMPTY'; do
    local win_status=0 linux_status=0 win_out linux_out
    # shellcheck disable=SC2086
    win_out=$(cd "$work" && "$wine_run" "$restore_exe" $args 2>/dev/null | tr -d '\r') ||
      win_status=$?
    # shellcheck disable=SC2086
    linux_out=$(cd "$work" && "$restore_linux" $args) || linux_status=$?
    check "job: huerestore.exe ${args:-(no arguments)}: as on Linux (status $linux_status)" \
      test "$win_out/$win_status" = "$linux_out/$linux_status"
  done

  check "job: a folder without a journal is no job: nothing made in it" \
    test -z "$(ls -A "$work/EMPTY")"

  # A journal that is also another file (a hard link) is refused before
  # anything is cut or appended, and huerestore.exe --list lists a job.
  clear "$work/win"
  menu "$work/win/A.MEN" 1
  mkdir -p "$work/win/BAK"
  printf 'my notes\nno journal' >"$work/notes.txt"
  ln "$work/notes.txt" "$work/win/BAK/hueshift-journal.jsonl"
  HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
  check "job: a journal with another link is refused, the other file untouched" \
    test "$status_win/$(grep -c 'the journal has another link' <<<"$out_win")" = 2/1 \
    -a "$(cat "$work/notes.txt")" = "$(printf 'my notes\nno journal')"
  rm "$work/win/BAK/hueshift-journal.jsonl"
  HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
  status=0
  raw=$(cd "$work" && "$wine_run" "$restore_exe" --list 'T:\BAK' 2>/dev/null | tr -d '\r') ||
    status=$?
  check "job: huerestore.exe --list lists the job's file as converted" \
    test "$status/$(head -n 1 <<<"$raw")/$(tail -n 1 <<<"$raw")" = \
    "0/T:\\A.MEN: converted/1 file of this job: 1 converted."

  # A backup folder that is not there, alike on both hosts.
  HUESHIFT_BACKUP='T:\NOPE' run_windows 'T:\*.MEN'
  out_linux=$(cd "$work/win" && HUESHIFT_BACKUP=NOPE "$linux" 'C:\*.MEN') || true
  check "job: a backup folder that is not there is refused before any file" \
    test "$status_win/$(tail -n 1 <<<"$out_win")" = \
    "2/HUESHIFT_BACKUP: C:\\NOPE: no such folder (make it first)" \
    -a "$(tail -n 1 <<<"$out_linux")" = "HUESHIFT_BACKUP: NOPE: no such folder (make it first)"
}
job_tests

# ---- hueview.exe ----------------------------------------------------------

# dry_and_real NAME ARGS...: hueview.exe --dry-run ARGS on a tree (T:), which
# it must leave as it was, then hueshift.exe ARGS on the same tree: the dry
# run's output begins with the real run's, byte for byte, goes on with its
# plan, and names the real run's status; it is clean (0) exactly when the
# real run ends with 0. ARGS are written with drive C: (T: here).
dry_and_real() {
  local name=$1
  shift
  clear "$work/win" "$work/orig"
  make_tree "$work/win"
  make_tree "$work/orig"
  local args=()
  for a in "$@"; do args+=("${a//C:\\/T:\\}"); done
  local dry_status=0 real_status=0
  (cd "$work" && "$wine_run" "$view_exe" --dry-run "${args[@]}") >"$work/dry.raw" 2>/dev/null ||
    dry_status=$?
  local untouched=true
  diff -r "$work/win" "$work/orig" >/dev/null || untouched=false
  (cd "$work" && "$wine_run" "$exe" "${args[@]}") >"$work/real.raw" 2>/dev/null || real_status=$?
  local size
  size=$(stat -c %s "$work/real.raw")
  local plan
  plan=$(tail -c +$((size + 1)) "$work/dry.raw" | tr -d '\r')
  local clean=1
  [ "$real_status" = 0 ] && clean=0
  if $untouched && head -c "$size" "$work/dry.raw" | cmp -s - "$work/real.raw" &&
    [ "$(head -n 2 <<<"$plan")" = $'\nDry run (nothing was written). What hueshift would do:' ] &&
    [ "$(tail -n 1 <<<"$plan")" = "hueshift would end with status $real_status." ] &&
    [ "$dry_status" = "$clean" ]; then
    pass "hueview.exe --dry-run as hueshift.exe's run: $name (status $real_status)"
  else
    fail "hueview.exe --dry-run as hueshift.exe's run: $name"
    echo "untouched $untouched; dry status $dry_status, real status $real_status"
    diff <(tr -d '\r' <"$work/real.raw") <(tr -d '\r' <"$work/dry.raw") || true
  fi
}
dry_and_real "one pattern" 'C:\*.MEN'
dry_and_real "sub-directories, a colour table" '-C:\COLORS.TAB' 'C:\*.MEN/S' 'C:\*.HLP/S'
dry_and_real "a read-only file: cannot open" 'C:\*.MNU'
dry_and_real "everything, ending at a file that is no menu file" 'C:\*.*/S/H/Y'
dry_and_real "verbose" '//' 'C:\SUB\C.MEN'
dry_and_real "bad file specification" 'C:\*.MEN/Q'

# On a disk image of HUESHIFT_DRIVES: the dry run reads the image and
# leaves it byte for byte; the real run on a copy prints the same, a
# read-only file "cannot open" in both.
dry_and_real_image() {  # dry_and_real_image NAME MAKER MAPPING ARGS...
  local name=$1 maker=$2 mapping=$3
  shift 3
  clear "$work/imgdry" "$work/imgreal"
  "$maker" "$work/imgdry/a.img"
  mattrib -i "$work/imgdry/a.img" +r ::B.HLP 2>/dev/null || true
  cp "$work/imgdry/a.img" "$work/imgreal/a.img"
  cp "$work/imgdry/a.img" "$work/imgdry/orig.img"
  local dry_status=0 real_status=0
  (cd "$work/imgdry" && HUESHIFT_DRIVES=$mapping "$wine_run" "$view_exe" --dry-run "$@") \
    >"$work/dry.raw" 2>/dev/null || dry_status=$?
  (cd "$work/imgreal" && HUESHIFT_DRIVES=$mapping "$wine_run" "$exe" "$@") \
    >"$work/real.raw" 2>/dev/null || real_status=$?
  local size
  size=$(stat -c %s "$work/real.raw")
  local clean=1
  [ "$real_status" = 0 ] && clean=0
  if cmp -s "$work/imgdry/a.img" "$work/imgdry/orig.img" &&
    ! cmp -s "$work/imgreal/a.img" "$work/imgdry/orig.img" &&
    head -c "$size" "$work/dry.raw" | cmp -s - "$work/real.raw" &&
    tail -c +$((size + 1)) "$work/dry.raw" | tr -d '\r' | grep -qx 'Dry run (nothing was written). What hueshift would do:' &&
    [ "$dry_status" = "$clean" ]; then
    pass "hueview.exe --dry-run on an image as hueshift.exe's run: $name (status $real_status)"
  else
    fail "hueview.exe --dry-run on an image as hueshift.exe's run: $name"
    echo "dry status $dry_status, real status $real_status"
    diff <(tr -d '\r' <"$work/real.raw") <(tr -d '\r' <"$work/dry.raw") || true
  fi
}
dry_and_real_image "a floppy, a read-only file" floppy 'A=a.img' 'A:\*.*/S'
dry_and_real_image "a floppy, menus only" floppy 'A=a.img;C=.' 'A:\*.MEN/S'

# Verdicts on an image: hueview.exe as the Linux hueview, on copies of one
# image, a read-only file among the sound ones.
clear "$work/imgdry" "$work/imgreal"
floppy "$work/imgdry/a.img"
mattrib -i "$work/imgdry/a.img" +r ::B.HLP
cp "$work/imgdry/a.img" "$work/imgreal/a.img"
status_w=0 status_l=0
out_w=$(cd "$work/imgdry" && HUESHIFT_DRIVES=A=a.img "$wine_run" "$view_exe" 'A:\A.MEN' \
  'A:\B.HLP' 'A:\SUB\C.MEN' 2>/dev/null | tr -d '\r') || status_w=$?
out_l=$(cd "$work/imgreal" && HUESHIFT_DRIVES=A=a.img "$linux_view" 'A:\A.MEN' 'A:\B.HLP' \
  'A:\SUB\C.MEN') || status_l=$?
check "hueview.exe verdicts on a disk image as hueview's (status $status_l)" \
  test "$out_w/$status_w" = "$out_l/$status_l" -a "$(grep -c '"cannot open"' <<<"$out_l")" = 1

# The dry run with a backup folder lists the copies the real run would
# make, and makes none.
clear "$work/win"
make_tree "$work/win"
mkdir "$work/win/BAK"
status=0
plan=$(cd "$work" && HUESHIFT_BACKUP='T:\BAK' "$wine_run" "$view_exe" --dry-run 'T:\*.MEN' \
  2>/dev/null | tr -d '\r') || status=$?
copies=$(sed -n '/^Backup copies it would make:$/,/^hueshift would end/p' <<<"$plan")
check "hueview.exe --dry-run with HUESHIFT_BACKUP: the copies listed, none made" \
  test "$status/$copies/$(find "$work/win/BAK" -mindepth 1 | wc -l)" = \
  "0/Backup copies it would make:
  T:\\A.MEN
hueshift would end with status 0./0"

# After a real run of the job, the dry run of the same command reads its
# journal: every file is left as it is, as a second real run leaves it.
HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
first_status=$status_win
status=0
plan=$(cd "$work" && HUESHIFT_BACKUP='T:\BAK' "$wine_run" "$view_exe" --dry-run 'T:\*.MEN' \
  2>/dev/null | tr -d '\r' |
  sed 's/T:\\/C:\\/g; s/^hueshift for Windows:/hueshift for POSIX hosts:/') || status=$?
HUESHIFT_BACKUP='T:\BAK' run_windows 'T:\*.MEN'
check "hueview.exe --dry-run reads the job's journal: the second run's output, nothing to copy" \
  test "$first_status/$status/${plan:0:${#out_win}}" = "0/0/$out_win" \
  -a "$(grep -c 'Already converted by this job on' <<<"$out_win")" = 1 \
  -a "$(sed -n '/^Backup copies it would make:$/{n;p}' <<<"$plan")" = "  none"

# same_view NAME OPTIONS... -- FILES...: hueview.exe and the Linux hueview
# on copies of one tree, the files named as host paths relative to it;
# the same output (CR LF made LF) and status.
same_view() {
  local name=$1
  shift
  clear "$work/win" "$work/linux"
  make_tree "$work/win"
  make_tree "$work/linux"
  cp "$here/samples/MAIN.MEN" "$here/samples/colors.tab" "$work/win/"
  cp "$here/samples/MAIN.MEN" "$here/samples/colors.tab" "$work/linux/"
  local status_w=0 status_l=0 out_w out_l
  out_w=$(cd "$work/win" && "$wine_run" "$view_exe" "$@" 2>&1 | tr -d '\r') || status_w=$?
  out_l=$(cd "$work/linux" && "$linux_view" "$@" 2>&1) || status_l=$?
  if [ "$out_w" = "$out_l" ] && [ "$status_w" = "$status_l" ]; then
    pass "hueview.exe as hueview: $name (status $status_l)"
  else
    fail "hueview.exe as hueview: $name"
    diff <(echo "$out_l") <(echo "$out_w") || true
    echo "status linux $status_l windows $status_w"
  fi
}
same_view "verdicts: sound, read-only, no menu file" A.MEN SUB/C.MEN R.MNU Z.DAT
same_view "verdicts: a missing file" NONE.MEN
same_view "--colours" --colours MAIN.MEN A.MEN
same_view "--colours through a map" --colours --map colors.tab MAIN.MEN
same_view "--table-skeleton" --table-skeleton MAIN.MEN B.HLP
same_view "--check-table with screens" --check-table colors.tab MAIN.MEN
same_view "--show, as text to a pipe" --show -m 1 MAIN.MEN
same_view "--show --mono --side-by-side, as text" --show --mono --side-by-side -m 2 MAIN.MEN

# hueview.exe expands the wild cards of its file names itself (cmd leaves
# them to it): host names as Windows lists them (by name under Wine), a
# DOS path's as hueshift.exe selects them; a name that matches nothing
# stays, and a skeleton of no page read is no table.
clear "$work/win" "$work/linux"
make_tree "$work/win"
make_tree "$work/linux"
cp "$here/samples/MAIN.MEN" "$work/win/" && cp "$here/samples/MAIN.MEN" "$work/linux/"
status_w=0 status_l=0
out_w=$(cd "$work/win" && "$wine_run" "$view_exe" --colours '*.MEN' 'SUB\?.MEN' 2>&1 | tr -d '\r') ||
  status_w=$?
out_l=$(cd "$work/linux" && "$linux_view" --colours A.MEN H.MEN MAIN.MEN S.MEN SUB/C.MEN \
  SUB/U.MEN 2>&1 | sed 's|^SUB/|SUB\\|') || status_l=$?
check "hueview.exe --colours *.MEN: the wild cards expanded" test "$status_w/$out_w" = "$status_l/$out_l"
status=0
raw=$(cd "$work" && "$wine_run" "$view_exe" 'T:\*.MEN' 2>/dev/null | tr -d '\r' | grep -v '^  ') ||
  status=$?
check "hueview.exe T:\\*.MEN: the files hueshift.exe would select" \
  test "$status/$(tr '\n' ' ' <<<"$raw")" = '0/T:\A.MEN T:\MAIN.MEN '
status=0
raw=$(cd "$work/win" && "$wine_run" "$view_exe" --table-skeleton '*.XYZ' 2>&1 | tr -d '\r') ||
  status=$?
check "hueview.exe --table-skeleton of nothing read writes no table" \
  test "$status/$raw" = '2/hueview: *.XYZ: "cannot open": No such file or directory
hueview: no table written: no page of these files could be read'

# PNG pages: hueview.exe writes the images the Linux hueview writes, under
# the same names, byte for byte (one drawing and one encoder on both
# hosts; the pixels are compared too, so that a difference says which it
# is), and prints the same lines, but that it names them with backslashes.
pngpixels=$linux_build/tests/e2e/pngpixels
same_png() {
  local name=$1
  shift
  clear "$work/win" "$work/linux"
  cp "$here/samples/MAIN.MEN" "$here/samples/HELP.HLP" "$here/samples/colors.tab" "$work/win/"
  cp "$here/samples/MAIN.MEN" "$here/samples/HELP.HLP" "$here/samples/colors.tab" "$work/linux/"
  local status_w=0 status_l=0 out_w out_l images_w images_l differing=0 image
  out_w=$(cd "$work/win" && "$wine_run" "$view_exe" "$@" 2>&1 | tr -d '\r' | tr '\\' /) ||
    status_w=$?
  out_l=$(cd "$work/linux" && "$linux_view" "$@" 2>&1) || status_l=$?
  images_w=$(cd "$work/win" && find . -name '*.png' | sort)
  images_l=$(cd "$work/linux" && find . -name '*.png' | sort)
  for image in $images_l; do
    cmp -s <("$pngpixels" "$work/linux/$image") <("$pngpixels" "$work/win/$image") ||
      differing=$((differing + 1))
    cmp -s "$work/linux/$image" "$work/win/$image" || differing=$((differing + 1))
  done
  if [ "$out_w" = "$out_l" ] && [ "$status_w" = "$status_l" ] && [ "$images_w" = "$images_l" ] &&
    [ -n "$images_l" ] && [ "$differing" = 0 ]; then
    pass "hueview.exe --png as hueview: $name ($(wc -w <<<"$images_l") images, status $status_l)"
  else
    fail "hueview.exe --png as hueview: $name"
    diff <(echo "$out_l") <(echo "$out_w") || true
    diff <(echo "$images_l") <(echo "$images_w") || true
    echo "status linux $status_l windows $status_w, $differing differences in pixels or bytes"
  fi
}
same_png "menus and help pages" --png out MAIN.MEN HELP.HLP
same_png "--scale 3, blink as bright background" --png out/deep --scale 3 --bright-background \
  MAIN.MEN
same_png "--side-by-side through a map, --scale 2" --png out --scale 2 --side-by-side \
  --map colors.tab MAIN.MEN HELP.HLP

# An image never replaces a file being viewed: the second file's first
# image would land on the first file.
clear "$work/win" "$work/linux"
for side in win linux; do
  cp "$here/samples/MAIN.MEN" "$work/$side/MAIN.MEN-m1-p1.png"
  cp "$here/samples/MAIN.MEN" "$work/$side/"
done
status_w=0
status_l=0
out_w=$(cd "$work/win" && "$wine_run" "$view_exe" --png . MAIN.MEN-m1-p1.png MAIN.MEN \
  2>"$work/err-w" | tr -d '\r') || status_w=$?
out_l=$(cd "$work/linux" && "$linux_view" --png . MAIN.MEN-m1-p1.png MAIN.MEN 2>"$work/err-l") ||
  status_l=$?
err_w=$(tr -d '\r' <"$work/err-w")
check "hueview.exe --png never writes over a file being viewed (as hueview)" \
  test "$status_w/$(tr '\\' / <<<"$out_w$err_w")" = "$status_l/$out_l$(cat "$work/err-l")" \
  -a "$status_w" = 2
check "hueview.exe --png: the file being viewed is left as it was" \
  cmp -s "$here/samples/MAIN.MEN" "$work/win/MAIN.MEN-m1-p1.png"
check "hueview.exe --png says why it wrote no image there" grep -qx \
  'hueview: .\\MAIN.MEN-m1-p1.png: is one of the files being viewed, not replaced' <<<"$err_w"

# --report: the Linux hueview's review of the same run, on drive T: here
# and C: there: the same index.html (but for the drive, the banner of
# hueshift's output in it and the command as each host's prompt types it),
# the same images, byte for byte.
clear "$work/win" "$work/linux"
for side in win linux; do
  cp "$here/samples/MAIN.MEN" "$here/samples/HELP.HLP" "$here/samples/colors.tab" "$work/$side/"
done
status_w=0
status_l=0
(cd "$work/win" && "$wine_run" "$view_exe" --report rep -- '-T:\colors.tab' 'T:\*.MEN' \
  'T:\HELP.HLP' >/dev/null 2>&1) || status_w=$?
(cd "$work/linux" && "$linux_view" --report rep -- '-C:\colors.tab' 'C:\*.MEN' 'C:\HELP.HLP' \
  >/dev/null 2>&1) || status_l=$?
html_same=false
sed -e 's/T:\\/C:\\/g' -e 's/^hueshift for Windows: /hueshift for POSIX hosts: /' \
  -e '/^<title>/d' -e '/^<tr><th>command</d' "$work/win/rep/index.html" |
  cmp -s - <(sed -e '/^<title>/d' -e '/^<tr><th>command</d' "$work/linux/rep/index.html") &&
  html_same=true
typed='hueview.exe --report rep -- -T:\\colors.tab T:\\\*.MEN T:\\HELP.HLP'
grep -q "^<tr><th>command</th><td><code>.*$typed</code></td></tr>\$" "$work/win/rep/index.html" ||
  html_same=false
images_w=$(cd "$work/win/rep" && find images -name '*.png' | sort)
images_l=$(cd "$work/linux/rep" && find images -name '*.png' | sort)
differing=0
for image in $images_l; do
  cmp -s <("$pngpixels" "$work/linux/rep/$image") <("$pngpixels" "$work/win/rep/$image") ||
    differing=$((differing + 1))
  cmp -s "$work/linux/rep/$image" "$work/win/rep/$image" || differing=$((differing + 1))
done
if $html_same && [ "$status_w/$images_w" = "$status_l/$images_l" ] && [ -n "$images_l" ] &&
  [ "$differing" = 0 ]; then
  pass "hueview.exe --report as hueview: $(wc -w <<<"$images_l") images (status $status_l)"
else
  fail "hueview.exe --report as hueview"
  diff "$work/linux/rep/index.html" "$work/win/rep/index.html" || true
  echo "status linux $status_l windows $status_w, $differing differences in pixels or bytes"
fi

# What this build lacks is refused, with the reason; --help says so too.
lacks='hueview: this Windows build has no designer (--design): it needs libcaca, which is not built for Windows'
status=0
raw=$(cd "$work/win" && "$wine_run" "$view_exe" --design MAIN.MEN 2>&1 | tr -d '\r') || status=$?
check "hueview.exe refuses what it lacks: --design" test "$status/$raw" = "2/$lacks"
help=$("$wine_run" "$view_exe" --help 2>/dev/null | tr -d '\r')
check "hueview.exe --help says what this build has and lacks" \
  grep -q '^This Windows build draws the pages in the console and as PNG images (--png,$' <<<"$help"

# A colour table is looked for where hueshift.exe looks for it: on the
# drives it sees, which the line saying it is not there names.
status=0
raw=$(cd "$work/win" && "$wine_run" "$view_exe" --check-table none.tab 2>&1 |
  tr -d '\r') || status=$?
check "hueview.exe --check-table of a table that is not there" \
  test "$status/$(tail -n 1 <<<"$raw")" = "2/hueview: there is no none.tab on the drives hueshift \
sees (Windows' own and those of HUESHIFT_DRIVES; it finds its colour table there by DOS paths \
and 8.3 names, from the current directory)"

# A DOS path on a drive is read through the drive, as hueshift.exe reads
# it: a read-only file is "cannot open" there too.
clear "$work/win"
make_tree "$work/win"
status=0
raw=$(cd "$work" && "$wine_run" "$view_exe" 'T:\R.MNU' 'T:\SUB\C.MEN' 2>/dev/null |
  tr -d '\r') || status=$?
check "hueview.exe on DOS paths of a drive: the verdicts of hueshift.exe's open" \
  test "$status/$(grep -c '^  "cannot open": the file is read-only$' <<<"$raw")/$(grep -c '^  ok:' <<<"$raw")" = 1/1/1

# The pages in Wine's console, on a pseudo terminal: its cells come back
# as the terminal text the Linux hueview writes, glyphs and colours alike
# (the console's own cursor and line-clearing sequences aside).
console_page() {
  local args=$*
  (cd "$work/win" && TERM=xterm timeout 120 script -qec \
    "stty cols 200 rows 60; '$wine_run' '$view_exe' $args" /dev/null) 2>/dev/null |
    sed -e 's/\x1b\[?25[lh]//g' -e 's/\x1b\[K//g' -e 's/\r//g'
}
clear "$work/win" "$work/linux"
cp "$here/samples/MAIN.MEN" "$here/samples/HELP.HLP" "$work/win/"
cp "$here/samples/MAIN.MEN" "$here/samples/HELP.HLP" "$work/linux/"
for args in "--show -m 1 -p 1 MAIN.MEN" "--show --mono --side-by-side -m 2 MAIN.MEN" \
  "--show --bright-background HELP.HLP"; do
  drawn=$(console_page "$args")
  # shellcheck disable=SC2086
  expected=$(cd "$work/linux" && "$linux_view" --color=always $args)
  if [ "$drawn" = "$expected" ] && grep -q $'\x1b\\[0;97;44m' <<<"$drawn"; then
    pass "hueview.exe draws in the console as hueview in a terminal: $args"
  else
    fail "hueview.exe draws in the console as hueview in a terminal: $args"
    diff <(cat -v <<<"$expected") <(cat -v <<<"$drawn") | head -20 || true
  fi
done

# The dry run names the real mistake behind a refused specification, and
# what a specification selects unawares; hueshift.exe prints DOS's lines.
clear "$work/win"
make_tree "$work/win"
mkdir -p "$work/win/My Menus" && menu "$work/win/My Menus/M.MEN" 1
mkdir -p "$work/win/BAK" && cp "$work/win/A.MEN" "$work/win/BAK/"
dry_line() {  # dry_line ARGS...: the dry run's "Bad file specification" line
  (cd "$work/win" && "$wine_run" "$view_exe" --dry-run "$@" 2>/dev/null | tr -d '\r' |
    grep '^Bad file specification: ') || true
}
raw=$(dry_line "'*.MEN'")
check "dry run: quotes kept by cmd are named" test "$raw" = "Bad file specification: '*.MEN': \
Invalid file name specification (the quotes are part of the specification: cmd passes them on as \
typed; type it without them)"
raw=$(dry_line 'Q:\*.MEN')
check "dry run: a drive Windows lacks is named so" \
  test "$raw" = 'Bad file specification: Q:\*.MEN: Invalid drive specification (Windows has no drive Q:)'
raw=$(dry_line 'My Menus\*.MEN')
short=$(sed -n 's/.*(My Menus is \([^ ]*\) in 8.3 names, as dir \/x shows: type .*/\1/p' <<<"$raw")
check "dry run: a long folder name gets the 8.3 name to type ($short)" \
  test -n "$short" -a "$raw" = "Bad file specification: My Menus\\*.MEN: Invalid file name \
specification (My Menus is $short in 8.3 names, as dir /x shows: type $short\\*.MEN)"
status=0
(cd "$work/win" && "$wine_run" "$exe" "$short\\*.MEN" >/dev/null 2>&1) || status=$?
check "the 8.3 name the dry run gives is one hueshift.exe takes" test "$status" = 0
raw=$(HUESHIFT_BACKUP='T:\BAK' dry_line 'T:\BAK\*.*/S')
check "dry run: a specification inside the backup folder is named so" \
  test "$raw" = 'Bad file specification: T:\BAK\*.*/S: Invalid file name specification (T:\BAK is the backup folder of HUESHIFT_BACKUP, which no search shows: keep the files to convert outside it)'
plan=$(cd "$work/win" && "$wine_run" "$view_exe" --dry-run '*.MEN' /S 'T:\SUB' 2>/dev/null |
  tr -d '\r' | sed -n '/^Specifications that select every file of a folder:$/,/^Files,/p') || true
check "dry run: a switch after a space and a folder's name alone say what they select" \
  test "$plan" = "Specifications that select every file of a folder:
  /S: a specification of its own (a switch typed after a space?): every file in T:\\ and in every \
folder below it, as *.*/S there; a switch belongs to the specification before it, with no space: \
*.MEN/S
  T:\\SUB: names a folder: every file in T:\\SUB\\, as T:\\SUB\\*.*; name the files in it: \
T:\\SUB\\*.MEN
Files, in the order hueshift would convert them:"

# ---- The examples of the Windows texts ------------------------------------

# Every example of the zip's texts, taken from them as a user reads them,
# typed into cmd as it stands: README.txt's (the lines indented by two
# spaces that start with a command), and those of the cmd examples at the
# end of the manuals' Windows sections (the commands at the left margin
# after "Examples in cmd"). Each block of README.txt, and each manual's
# examples, run as one batch file (a "set" holds for the lines after it)
# with the zip's programs on the PATH, in C:\APP\SCREENS, which holds the
# menus the examples name; every line must end with status 0.
zip=$("$here/scripts/windows-zip.sh" "$win_build")
stage=$win_build/zip/$(basename "$zip" .zip)
readme_examples() {  # the README's example lines, "--" between two blocks
  tr -d '\r' <"$1" | awk '
    (block || blank) && /^  (hueshift|hueview|huerestore|set|mkdir|cd) / {
      print substr($0, 3); block = 1; blank = 0; next
    }
    block { print "--"; block = 0 }
    { blank = ($0 == "") }'
}
manual_examples() {  # the commands of a manual's "Examples in cmd"
  tr -d '\r' <"$1" | awk '
    /^(ON )?WINDOWS$/ { windows = 1; next }
    /^[A-Z]/ { windows = 0; state = 0 }
    windows && /^       Examples +in +cmd/ { state = 1; next }
    state == 1 && /^$/ { state = 2; next }
    state == 2 && /^       [^ ]/ { print substr($0, 8) }'
}
screens=$WINEPREFIX/drive_c/APP/SCREENS
examples_tree() {  # the folder the examples work in, as they found it
  rm -rf "$WINEPREFIX/drive_c/APP" "$WINEPREFIX"/drive_c/users/*/MENUS.ORIG
  mkdir -p "$screens/SUB" "$screens/disks" "$screens/dosbox/c" "$screens/vm"
  cp "$here/samples/MAIN.MEN" "$here/samples/HELP.HLP" "$screens/"
  for i in $(seq 0 255); do printf '%02X=%02X\r\n' "$i" $(((i * 7 + 3) % 256)); done \
    >"$screens/COLORS.TAB"
  menu "$screens/SUB/C.MEN" 6
  menu "$screens/dosbox/c/M.MEN" 2
  floppy "$screens/disks/floppy.img"
  disk "$screens/vm/hd.img"
}
run_examples() {  # run_examples NAME: the lines on standard input, as one batch file
  local name=$1 lines=() line n=0
  mapfile -t lines
  [ "${#lines[@]}" -gt 0 ] || return 0
  examples_tree
  {
    echo '@echo off'
    echo "set PATH=Z:${stage//\//\\};%PATH%"
    echo 'cd /d C:\APP\SCREENS'
    for line in "${lines[@]}"; do
      n=$((n + 1))
      echo "echo example $n: ready"
      echo "$line"
      echo "if errorlevel 1 exit /b $n"
    done
    echo 'exit /b 0'
  } | sed 's/$/\r/' >"$WINEPREFIX/drive_c/APP/examples.cmd"
  n=${#lines[@]}
  local status=0 out
  out=$("$wine_run" cmd /c 'C:\APP\examples.cmd' 2>&1 | tr -d '\r') || status=$?
  if [ "$status" = 0 ] && [ "$(grep -c '^example [0-9]*: ready$' <<<"$out")" = "$n" ]; then
    pass "the Windows texts' examples, in cmd: $name ($n lines)"
  else
    fail "the Windows texts' examples, in cmd: $name"
    echo "  stopped at line $status: ${lines[$((status - 1))]:-}"
    echo "$out" | tail -n 30
  fi
}
block=()
readme_block=0
while IFS= read -r line; do
  if [ "$line" = -- ]; then
    [ "${#block[@]}" -gt 0 ] || continue
    readme_block=$((readme_block + 1))
    printf '%s\n' "${block[@]}" | run_examples "README.txt, block $readme_block"
    block=()
  else
    block+=("$line")
  fi
done < <(readme_examples "$stage/README.txt"; echo --)
check "README.txt has examples to run" test "$readme_block" -gt 3
for text in hueshift.txt hueview.txt huerestore.txt; do
  examples=$(manual_examples "$stage/$text")
  check "$text has cmd examples" test -n "$examples"
  run_examples "$text" <<<"$examples"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
