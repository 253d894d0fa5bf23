#!/usr/bin/env bash
# Writes the seeds of the fat_image fuzz target into fuzz/corpus/fat_image:
# small volumes made with mkfs.fat and filled with mtools (files, a
# directory, a long name, a deleted file, a label, attributes), as raw
# inputs or, for the larger ones, in the target's sparse form.
# Needs dosfstools, mtools, fdisk and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/fat_image
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

fill() {  # fill IMAGE[@@OFFSET]
  local i=$1
  mmd -i "$i" ::MENUS
  mmd -i "$i" ::MENUS/OLD
  mcopy -i "$i" samples/MAIN.MEN ::MENUS/MAIN.MEN
  mcopy -i "$i" samples/HELP.HLP ::HELP.HLP
  mcopy -i "$i" samples/colors.tab "::A long name.men"
  mcopy -i "$i" samples/MAIN.MEN ::MENUS/OLD/GONE.MEN
  mdel -i "$i" ::MENUS/OLD/GONE.MEN
  mcopy -i "$i" samples/MAIN.MEN ::MENUS/OLD/KEPT.MEN
  mattrib -i "$i" +h ::HELP.HLP
  mattrib -i "$i" +r ::MENUS/OLD/KEPT.MEN
  mlabel -i "$i" ::SEEDS
}

sparse() {  # sparse IMAGE SEED: the sparse form with partition number $3
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
part = int(sys.argv[3])
out = bytearray([1 | (part << 1)]) + len(data).to_bytes(4, 'little')
i = 0
while i < len(data):
    if data[i] == 0:
        i += 1
        continue
    j = i
    while j < len(data) and j - i < 255 and (data[j] != 0 or (j + 1 < len(data) and data[j + 1] != 0)):
        j += 1
    out += i.to_bytes(4, 'little') + bytes([j - i]) + data[i:j]
    i = j
open(sys.argv[2], 'wb').write(out)
PY
}

mkfs.fat -r 32 -s 1 -C "$work/f12.img" 60 >/dev/null
fill "$work/f12.img"
{ printf '\0'; cat "$work/f12.img"; } >"$out/fat12-raw"

mkfs.fat -F 16 -s 1 -C "$work/f16.img" 2200 >/dev/null
fill "$work/f16.img"
sparse "$work/f16.img" "$out/fat16-sparse"

mkfs.fat -F 32 -s 1 -C "$work/f32.img" 33500 >/dev/null
fill "$work/f32.img"
sparse "$work/f32.img" "$out/fat32-sparse"

# A disk: a primary FAT12 partition and a logical FAT16 one.
truncate -s 4M "$work/disk.img"
printf 'start=2048, size=1024, type=1\nstart=4096, type=5\nstart=6144, type=6\n' |
  sfdisk -q "$work/disk.img" >/dev/null
mkfs.fat -C "$work/p1.img" 512 >/dev/null
fill "$work/p1.img"
dd if="$work/p1.img" of="$work/disk.img" bs=512 seek=2048 conv=notrunc status=none
mkfs.fat -C "$work/p5.img" 1024 >/dev/null
fill "$work/p5.img"
dd if="$work/p5.img" of="$work/disk.img" bs=512 seek=6144 conv=notrunc status=none
sparse "$work/disk.img" "$out/mbr-sparse-1" 1
sparse "$work/disk.img" "$out/mbr-sparse-5" 5
ls -l "$out"
