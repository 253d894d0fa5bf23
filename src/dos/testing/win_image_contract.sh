#!/usr/bin/env bash
# The Dos contract over FAT images in Windows files: makes the suite's small
# tree in a FAT12 and a FAT32 image with mkfs.fat and mtools, then runs the
# suite's image backends of the Windows build under Wine over copies of them.
# Usage: win_image_contract.sh IMAGE_DIR EMULATOR TEST_EXE
set -euo pipefail
dir=$1
emulator=$2
exe=$3
mkdir -p "$dir"
# The bytes of the suite's files: byte i of a file with seed s is s + 7i.
bytes() { # bytes SIZE SEED FILE
  local i out=""
  for ((i = 0; i < $1; i++)); do out+=$(printf '\\x%02x' $((($2 + 7 * i) % 256))); done
  printf "$out" >"$3"
}
bytes 100 1 "$dir/A.MEN"
bytes 10 2 "$dir/B.HLP"
bytes 5 3 "$dir/RO.MEN"
bytes 3 4 "$dir/IN.MEN"
make_image() { # make_image NAME MKFS_OPTIONS KILOBYTES
  local image=$dir/$1
  rm -f "$image"
  # shellcheck disable=SC2086
  mkfs.fat -C $2 "$image" "$3" >/dev/null
  export MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1
  mcopy -i "$image" "$dir/A.MEN" "$dir/B.HLP" "$dir/RO.MEN" ::
  mattrib -i "$image" +r ::RO.MEN
  mmd -i "$image" ::SUB
  mcopy -i "$image" "$dir/IN.MEN" ::SUB/IN.MEN
}
make_image fat12.img "-F 12" 1440
make_image fat32.img "-F 32 -s 1" 33500
HUESHIFT_TEST_FAT_IMAGES="Z:${dir//\//\\}" WINEDEBUG=-all "$emulator" "$exe" \
  --gtest_filter='DosContract/WindowsImage*' --gtest_brief=1 >"$dir/out.txt" 2>&1 || {
  cat "$dir/out.txt"
  exit 1
}
# Every test ran; none was skipped.
if grep -q SKIPPED "$dir/out.txt"; then
  cat "$dir/out.txt"
  exit 1
fi
tail -n 3 "$dir/out.txt"
