#!/usr/bin/env bash
# The vendor kit as a vendor gets it: "cmake --install" into a scratch prefix
# lays out bin/upgr62-pack, the installer program and the extractor in the
# kit's directory and a manual page for each of the three; the installed
# packer builds the demo installer without being told where its programs are,
# and that installer verifies and upgrades a copy of the demo installation in
# tmux. A kit with its Windows programs (the release preset) builds and
# verifies a Windows installer with --target windows. The .tar.gz and the
# .deb that CPack makes hold the same kit, and the packer works from wherever
# they are unpacked.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"
source "$(dirname "$0")/lib/upgrade_in_tmux.sh"
setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
# bindir, kitdir and mandir, below the prefix, as the build lays the kit out.
[ -f "$build/kit_layout.sh" ] || fail "$build/kit_layout.sh is missing; configure the build again"
source "$build/kit_layout.sh"

# --- The installed kit --------------------------------------------------------
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for file in "$bindir/upgr62-pack" "$kitdir/upgr62" "$kitdir/pkunzip.exe"; do
  [ -x "$prefix/$file" ] || fail "the installed kit lacks $file"
done
cmp -s "$build/bin/upgr62" "$prefix/$kitdir/upgr62" || fail "$kitdir/upgr62 is not the built installer program"
for page in upgr62-pack.1 pkunzip.exe.1 upgr62.exe.1; do
  file="$prefix/$mandir/man1/$page.gz"
  [ -f "$file" ] || fail "the installed kit lacks the compressed manual page $mandir/man1/$page.gz"
  warnings=$(gzip -dc "$file" | LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 2>&1) || fail "$page does not format: $warnings"
  [ -z "$warnings" ] || fail "$page formats with warnings: $warnings"
done
[ -f "$prefix/$docdir/copyright" ] || fail "the installed kit lacks $docdir/copyright"
# Every command the packer's help names has its place in the manual page.
commands=$("$prefix/$bindir/upgr62-pack" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "upgr62-pack --help names no command"
for command in $commands; do
  gzip -dc "$prefix/$mandir/man1/upgr62-pack.1.gz" > "$work/upgr62-pack.1"
  grep -q "^\.B upgr62-pack $command\$\|^\.B upgr62-pack $command " "$work/upgr62-pack.1" ||
    grep -q "^\.BR\? $command\b" "$work/upgr62-pack.1" ||
    fail "the manual page of upgr62-pack does not describe \"$command\""
done

# The demo installer, built by the installed packer from its own programs.
build_demo() {  # PACKER PRODUCT_DIR
  local packer=$1 product=$2
  rm -rf "$product"
  mkdir -p "$product"
  cp -R "$source_dir/demo/installation/." "$product/"
  "$packer" version-file "$product/qel.vrs"
  "$packer" build --allow-placeholder --plus "$source_dir/demo/plus" --output "$product/upgr62.exe" > "$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "$packer build without --program and --extractor failed"; }
  "$packer" verify "$product/upgr62.exe" > "$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "$packer verify refused the installer it built"; }
}
product="$work/product"
build_demo "$prefix/$bindir/upgr62-pack" "$product"
# The size budget of the demo installer as a vendor ships it (the release
# preset: MinSizeRel and stripped): under 2.5 MiB with the installer program,
# the extractor and the demo plus edition. Over it, the programs' link maps
# (bin/upgr62.map, bin/pkunzip.map with QEL_LINK_MAPS) say what grew.
size_budget=2621440
demo_size=$(stat -c %s "$product/upgr62.exe")
if [ "$(setting CMAKE_BUILD_TYPE)" = MinSizeRel ] && grep -q '^QEL_STRIP:BOOL=ON$' "$build/CMakeCache.txt"; then
  [ "$demo_size" -lt "$size_budget" ] ||
    fail "the demo installer has $demo_size bytes; its budget is under $size_budget bytes (2.5 MiB): the link maps in $build/bin say what grew"
fi
program_size=$(stat -c %s "$prefix/$kitdir/upgr62")
# The program copy differs from the kit's program in its release block only
# (272 bytes), which verify has proved byte for byte.
grep -q "program: byte for byte" "$work/verify.log" ||
  fail "verify did not compare the installer's program with the kit's"
differing=$( (cmp -l -n "$program_size" "$prefix/$kitdir/upgr62" "$product/upgr62.exe" || true) | wc -l)
[ "$differing" -gt 0 ] && [ "$differing" -le 272 ] ||
  fail "the installer does not start with the kit's installer program ($differing bytes differ)"

# The installer it built upgrades the demo installation.
status=$(upgrade_in_tmux "$socket" "$product" upgr62.exe) || fail "the installer it built did not finish"
[ "$status" = 0 ] || fail "the installer ended with status $status"
(cd "$source_dir/demo/plus" && find . -type f) | while read -r file; do
  cmp -s "$source_dir/demo/plus/$file" "$product/$file" || fail "after the upgrade $file is not the plus edition's"
done
printf '%s\r\n' "$(setting QEL_PLUS_VERSION_LINE)" > "$work/expected.vrs"
cmp -s "$work/expected.vrs" "$product/qel.vrs" || fail "qel.vrs does not hold the plus version line"

# --- The Windows programs -----------------------------------------------------
# A kit built with its Windows programs (the release preset) carries them in
# its folder windows, and its packer builds a Windows installer from them
# with --target windows, which verify proves against the kit's Windows
# program without being told which.
windows_programs=("$kitdir/windows/upgr62.exe" "$kitdir/windows/pkunzip.exe")
build_windows() {  # PACKER OUTPUT
  "$1" build -q --target windows --allow-placeholder --plus "$source_dir/demo/plus" --output "$2" > "$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "$1 build --target windows failed"; }
  "$1" verify "$2" > "$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "$1 verify refused the Windows installer"; }
  grep -qF "program: byte for byte \"$(dirname "$(dirname "$1")")/$kitdir/windows/upgr62.exe\"" "$work/verify.log" ||
    { cat "$work/verify.log" >&2; fail "verify did not compare the Windows installer with the kit's Windows program"; }
}
windows_kit=${windows_kit:-OFF}
if [ "$windows_kit" = ON ]; then
  mkdir -p "$work/windows"
  for file in "${windows_programs[@]}"; do
    [ -f "$prefix/$file" ] || fail "the installed kit lacks $file"
  done
  build_windows "$prefix/$bindir/upgr62-pack" "$work/windows/upgr62.exe"
  "$prefix/$bindir/upgr62-pack" show "$work/windows/upgr62.exe" | grep -q "system            Windows" ||
    fail "show does not name the Windows installer's system"
  # The vendor guide's release script, with the installed kit's packer.
  bash "$(dirname "$0")/release_example.sh" "$build" "$source_dir" "$prefix/$bindir/upgr62-pack" ||
    fail "the release script failed with the installed kit"
  # Its checksum file is checked from its own folder, as the Windows guide says.
  (cd "$work/windows" && sha256sum -c --quiet upgr62.exe.sha256) || fail "windows/upgr62.exe.sha256 does not check in windows/"
fi

# --- The packages -------------------------------------------------------------
command -v cpack > /dev/null || fail "cpack is missing; it comes with cmake"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G "TGZ;DEB" -B "$work/packages") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
tarball=$(ls "$work/packages"/*.tar.gz 2>/dev/null | head -n 1)
deb=$(ls "$work/packages"/*.deb 2>/dev/null | head -n 1)
[ -n "$tarball" ] || fail "cpack made no .tar.gz"
[ -n "$deb" ] || fail "cpack made no .deb"

# The .tar.gz unpacks anywhere, its top directory the prefix.
mkdir "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
top=$(ls "$work/unpacked")
build_demo "$work/unpacked/$top/$bindir/upgr62-pack" "$work/from-tarball"

# The .deb: its files below /usr, the libraries the packer needs as
# dependencies, and the packer works from where the files are unpacked.
dpkg-deb -c "$deb" > "$work/deb.list"
for file in "$bindir/upgr62-pack" "$kitdir/upgr62" "$kitdir/pkunzip.exe" \
            "$mandir/man1/upgr62-pack.1.gz" "$mandir/man1/pkunzip.exe.1.gz" "$mandir/man1/upgr62.exe.1.gz" \
            "$docdir/copyright" "$docdir/changelog.gz" "$ansibledir/site.yml" \
            "$ansibledir/roles/qel_upgrade/tasks/main.yml"; do
  grep -q " \./usr/$file\$" "$work/deb.list" || fail "the .deb lacks /usr/$file"
done
if [ "$windows_kit" = ON ]; then
  for file in "${windows_programs[@]}"; do
    grep -q " \./usr/$file\$" "$work/deb.list" || fail "the .deb lacks /usr/$file"
  done
fi
# Debian's own check of the package: no error (the static programs' tags
# are overridden in the package, with the reason).
command -v lintian > /dev/null || fail "lintian is missing; run scripts/install-deps.sh"
lintian --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors in the .deb"; }
if grep -q '^E:' "$work/lintian.log"; then cat "$work/lintian.log" >&2; fail "lintian finds errors in the .deb"; fi
# The description: a synopsis and an extended text of whole lines.
description=$(dpkg-deb -f "$deb" Description)
[ "$(printf '%s\n' "$description" | wc -l)" -gt 1 ] || fail "the .deb has no extended description"
printf '%s\n' "$description" | grep -q '^ ;' && fail "the .deb's description holds list separators: $description"
dpkg-deb -f "$deb" Depends | grep -q libarchive || fail "the .deb does not depend on libarchive: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/deb-root"
build_demo "$work/deb-root/usr/$bindir/upgr62-pack" "$work/from-deb"
if [ "$windows_kit" = ON ]; then
  build_windows "$work/deb-root/usr/$bindir/upgr62-pack" "$work/from-deb/windows.exe"
fi
echo "kit_install: all checks passed; the demo installer has $demo_size bytes (budget for the release build: under $size_budget)"
