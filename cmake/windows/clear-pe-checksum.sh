#!/bin/sh
# Sets the PE CheckSum of a linked Windows program to zero. Windows checks it
# only for drivers; Authenticode signing rewrites it, and the installer's own
# checksum counts the field as zero in a signed file, so the figure the
# packer writes holds before and after signing only where it starts as zero.
set -eu
file=$1
pe=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
# The CheckSum lies 64 bytes into the optional header, which follows the
# 4-byte signature and the 20-byte file header.
printf '\000\000\000\000' | dd of="$file" bs=1 seek=$((pe + 24 + 64)) conv=notrunc status=none
