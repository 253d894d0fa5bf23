#!/usr/bin/env bash
# Writes the seeds of the container_info fuzz target into
# fuzz/corpus/container_info: the first sector of containers that qemu-img
# makes (a plain qcow2, an overlay, one with an external data file, one
# marked corrupt, VDI, VHDX, a VMDK descriptor) and qemu-img's answers on
# them (qemu-img info --output=json).
# Needs qemu-utils.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/container_info
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
qemu-img create -q -f qcow2 plain.qcow2 1M
qemu-img create -q -f qcow2 -F qcow2 -b plain.qcow2 over.qcow2
qemu-img create -q -f qcow2 -o data_file="$work/ext.data" ext.qcow2 1M
cp plain.qcow2 corrupt.qcow2
printf '\002' | dd of=corrupt.qcow2 bs=1 seek=79 conv=notrunc 2>/dev/null
qemu-img create -q -f vdi disk.vdi 1M
qemu-img create -q -f vhdx disk.vhdx 1M
qemu-img create -q -f vmdk -o subformat=monolithicFlat flat.vmdk 1M
cd - >/dev/null
for image in plain.qcow2 over.qcow2 ext.qcow2 corrupt.qcow2 disk.vdi disk.vhdx flat.vmdk; do
  head -c 512 "$work/$image" > "$out/start-$image"
  qemu-img info -U --output=json "$work/$image" | sed "s|$work/||g" > "$out/info-$image.json"
done
tr -d '\000' < "$work/flat.vmdk" > "$out/descriptor-flat.vmdk"
