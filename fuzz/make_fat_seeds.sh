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

# A partition of 300 sectors whose boot sector claims 32768, with a FAT12
# partition right after it: the volume is read within its partition and
# never written.
truncate -s 8M "$work/over.img"
printf 'start=2048, size=300, type=6\nstart=2348, size=4096, type=1\n' |
  sfdisk -q "$work/over.img" >/dev/null
mkfs.fat -F 16 -s 4 --offset 2048 "$work/over.img" 16384 >/dev/null
mcopy -i "$work/over.img@@1048576" samples/MAIN.MEN ::MAIN.MEN
mcopy -i "$work/over.img@@1048576" samples/HELP.HLP ::HELP.HLP
mkfs.fat -F 12 --offset 2348 "$work/over.img" 2048 >/dev/null
mcopy -i "$work/over.img@@1202176" samples/MAIN.MEN ::MAIN.MEN
sparse "$work/over.img" "$out/mbr-oversized-1" 1
sparse "$work/over.img" "$out/mbr-oversized-2" 2

# FAT32 volumes of 17M clusters of 512 bytes (8.8 GB), synthesised in the
# wide sparse form: the root at cluster 2, SUB at 3, A.MEN, B.MEN and
# SUB\IN.MEN beyond cluster 2^24; intact, with A's chain run into the root,
# and with B's entry naming A's chain.
for damage in intact into-root shared-entry; do
  python3 - "$out/fat32-large-$damage" "$damage" <<'PY'
import struct, sys
clusters = 17 << 20
reserved, fats = 32, 2
fat_sectors = (clusters + 2) * 4 // 512 + 1
total = reserved + fats * fat_sectors + clusters
blocks = {}
def put(offset, data):
    blocks[offset] = bytes(data)
def data_at(c):
    return (reserved + fats * fat_sectors + c - 2) * 512
def link(c, v):
    for f in range(fats):
        put((reserved + f * fat_sectors) * 512 + c * 4, struct.pack('<I', v))
def entry(d, slot, name, attr, first, size):
    e = bytearray(32)
    e[0:11] = name.encode()
    e[11] = attr
    e[20:22] = struct.pack('<H', first >> 16)
    e[26:28] = struct.pack('<H', first & 0xFFFF)
    e[28:32] = struct.pack('<I', size)
    put(data_at(d) + 32 * slot, e)
def file(d, slot, name, first, count, size):
    entry(d, slot, name, 0x20, first, size)
    for i in range(count - 1):
        link(first + i, first + i + 1)
    link(first + count - 1, 0x0FFFFFFF)
    for k in range(0, size, 200):
        put(data_at(first) + k, bytes([(first + k) & 0xFF]) * min(200, size - k))
boot = bytearray(512)
boot[0:3] = b'\xEB\x58\x90'
boot[3:11] = b'HUESHIFT'
struct.pack_into('<HBHB', boot, 0x0B, 512, 1, reserved, fats)
boot[0x15] = 0xF8
struct.pack_into('<II', boot, 0x20, total, fat_sectors)
struct.pack_into('<I', boot, 0x2C, 2)
boot[510:512] = b'\x55\xAA'
put(0, boot)
link(0, 0x0FFFFFF8); link(1, 0x0FFFFFFF); link(2, 0x0FFFFFFF); link(3, 0x0FFFFFFF)
entry(3, 0, '.          ', 0x10, 3, 0)
entry(3, 1, '..         ', 0x10, 0, 0)
entry(2, 0, 'SUB        ', 0x10, 3, 0)
a, b, inner = (16 << 20) + 100, (16 << 20) + 200, (16 << 20) + 300
file(2, 1, 'A       MEN', a, 3, 1500)
file(2, 2, 'B       MEN', b, 2, 1000)
file(3, 2, 'IN      MEN', inner, 2, 600)
if sys.argv[2] == 'into-root':
    link(a + 1, 2)
elif sys.argv[2] == 'shared-entry':
    entry(2, 2, 'B       MEN', 0x20, a, 1500)
out = bytearray([0x11]) + (total * 512).to_bytes(5, 'little')
for offset in sorted(blocks):
    data = blocks[offset]
    for k in range(0, len(data), 255):
        piece = data[k:k + 255]
        out += (offset + k).to_bytes(5, 'little') + bytes([len(piece)]) + piece
open(sys.argv[1], 'wb').write(out)
PY
done
