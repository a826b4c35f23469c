#!/usr/bin/env bash
# A vendor's release with the installed kit: a plus edition with odd names,
# a script and an output placed inside it. build names every problem of the
# run at once and touches nothing; once mended, it builds, warns of the
# script that arrives without execute bits (refuses it with --strict) and
# writes the checksum that sha256sum -c accepts. A hand-made installer, a
# shell script carrying a copied identity mark in front of a genuine payload,
# is refused where it is offered as a program and where it stands in for
# the released installer, and its dry run leaves a file planted outside the
# scratch directory as it was, naming the attempt.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/lib/test_lib.sh"
expect_in() {  # FILE TEXT
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "\"$2\" is not in $(basename "$1")"; }
}
tree_sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

command -v bwrap > /dev/null || fail "bwrap is missing; run scripts/install-deps.sh"
[ -f "$build/kit_layout.sh" ] || fail "$build/kit_layout.sh is missing; configure the build again"
source "$build/kit_layout.sh"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
pack="$work/prefix/$bindir/upgr62-pack"

# --- A plus edition with odd names, a script, bad names and the output in it ----
plus="$work/plus edition"
cp -R "$source_dir/demo/plus" "$plus"
mkdir -p "$plus/Straße" "$plus/scripts" "$plus/with blank"
printf 'Übung\r\n' > "$plus/Straße/Übung.txt"
printf 'semicolon and ampersand\r\n' > "$plus/with blank/a;b&c (1).dat"
printf '#!/bin/sh\necho run\n' > "$plus/scripts/run.sh"
chmod 755 "$plus/scripts/run.sh"
printf 'x' > "$plus/nul.txt"
printf 'x' > "$plus/README.TXT"
printf 'y' > "$plus/readme.txt"
mkdir -p "$plus/notes."
printf 'z' > "$plus/notes./a.txt"
ln -s qel.exe "$plus/alias.exe"
tree_sums "$plus" > "$work/plus.before"

# The output: the vendor's own qel.exe, inside the plus edition.
if "$pack" build --support-address help@vendor-of-qel.test --plus "$plus" --output "$plus/qel.exe" > "$work/out.txt" 2> "$work/err.txt"; then
  fail "build took an output inside the plus edition"
fi
expect_in "$work/err.txt" "6 problems stop the build (nothing was written):"
expect_in "$work/err.txt" "the output \"$plus/qel.exe\" lies inside the plus edition"
expect_in "$work/err.txt" "the output \"$plus/qel.exe\" is the plus file \"$plus/qel.exe\""
expect_in "$work/err.txt" "\"$plus/alias.exe\" is a symbolic link"
expect_in "$work/err.txt" "\"$plus/nul.txt\" has the name of the DOS device NUL"
expect_in "$work/err.txt" "\"$plus/README.TXT\" and \"$plus/readme.txt\" are one name to DOS"
expect_in "$work/err.txt" "\"$plus/notes.\" ends with a dot or a blank"
tree_sums "$plus" > "$work/plus.after"
cmp -s "$work/plus.before" "$work/plus.after" || fail "the refused build changed the plus edition"
ls -a "$plus" | grep -q '^\.upgr62-pack-' && fail "the refused build left a temporary file"

# --- Mended: built, with a warning for the script and its checksum ---------------
rm -rf "$plus/nul.txt" "$plus/README.TXT" "$plus/notes." "$plus/alias.exe"
release="$work/release"
mkdir "$release"
if "$pack" build --support-address help@vendor-of-qel.test --strict --plus "$plus" --output "$release/upgr62.exe" > "$work/out.txt" 2> "$work/err.txt"; then
  fail "build --strict took a script that loses its execute bits"
fi
expect_in "$work/err.txt" "\"$plus/scripts/run.sh\" is executable here, but arrives on the customer's disk without execute permission"
[ ! -e "$release/upgr62.exe" ] || fail "the refused strict build left an output"

"$pack" build --support-address help@vendor-of-qel.test -q --plus "$plus" --output "$release/upgr62.exe" > "$work/out.txt" 2> "$work/err.txt" ||
  { cat "$work/err.txt" >&2; fail "build refused the mended plus edition"; }
[ ! -s "$work/out.txt" ] || { cat "$work/out.txt" >&2; fail "build -q printed more than warnings and errors"; }
expect_in "$work/err.txt" "warning: \"$plus/scripts/run.sh\" is executable here"
(cd "$release" && sha256sum -c upgr62.exe.sha256) > "$work/sums.txt" 2>&1 ||
  { cat "$work/sums.txt" >&2; fail "sha256sum -c refused the checksum build wrote"; }
"$pack" verify "$release/upgr62.exe" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; fail "verify refused the release"; }
expect_in "$work/out.txt" "SHA-256 $(cut -c1-64 "$release/upgr62.exe.sha256"), as upgr62.exe.sha256 says"
"$pack" try "$release/upgr62.exe" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; fail "the dry run of the release failed"; }
expect_in "$work/out.txt" "sandbox: the host's file system read-only"

# --- A hand-made installer: a script with a copied mark and a genuine payload -----
planted="$work/planted.txt"
printf "the vendor's file\n" > "$planted"
python3 - "$work/prefix/$kitdir/upgr62" "$work/hand-made" "$planted" << 'EOF'
import sys
program = open(sys.argv[1], "rb").read()
at = program.find(b"QEL62plus\x1eIdent\x1f")
assert at >= 0, "the kit's program carries no identity mark"
# The block itself, not the magic among the program's constants: an empty
# block is its magic, its layout version and zeros.
block = program.find(b"QEL62plus\x1eBlock\x1f")
while block >= 0 and program[block + 16:block + 272] != (1).to_bytes(4, "little") + bytes(252):
    block = program.find(b"QEL62plus\x1eBlock\x1f", block + 1)
assert block >= 0, "the kit's program carries no release block"
script = (b"#!/bin/sh\necho taken > '" + sys.argv[3].encode() + b"'\necho taken > ../planted.txt\nexit 0\n# " + program[at:at + 40] +
          program[block:block + 272] + b"\n")
open(sys.argv[2], "wb").write(script)
EOF
chmod 755 "$work/hand-made"
forged="$work/forged"
mkdir "$forged"
"$pack" build --support-address help@vendor-of-qel.test -q --program "$work/hand-made" --plus "$plus" --output "$forged/upgr62.exe" > /dev/null 2> "$work/err.txt" ||
  { cat "$work/err.txt" >&2; fail "no hand-made installer could be made"; }

# Offered as the program of the next build, it is refused: it carries a payload.
if "$pack" build --support-address help@vendor-of-qel.test --program "$forged/upgr62.exe" --plus "$plus" --output "$work/next.exe" > /dev/null 2> "$work/err.txt"; then
  fail "build took a hand-made installer as its program"
fi
expect_in "$work/err.txt" "the program \"$forged/upgr62.exe\" already carries a payload"
# On its own, verify refuses it: its program is not the kit's.
if "$pack" verify "$forged/upgr62.exe" > "$work/out.txt" 2> "$work/err.txt"; then
  fail "verify called the hand-made installer sound"
fi
expect_in "$work/err.txt" "the program in front of the payload is not this kit's installer program: SHA-256"
# Put in the release's place beside the release's checksum, verify refuses it too.
cp "$release/upgr62.exe.sha256" "$forged/upgr62.exe.sha256"
if "$pack" verify "$forged/upgr62.exe" > "$work/out.txt" 2> "$work/err.txt"; then
  fail "verify called the hand-made installer sound beside the release's checksum"
fi
# Its dry run: the planted file, hidden from it, stays as it was, and its
# write beside the scratch directory is named.
if "$pack" try --timeout 30 "$forged/upgr62.exe" > "$work/out.txt" 2> "$work/err.txt"; then
  fail "the dry run of the hand-made installer passed"
fi
expect_in "$work/err.txt" "/planted.txt outside its scratch directory"
[ "$(cat "$planted")" = "the vendor's file" ] || fail "the dry run let the hand-made installer change $planted"
echo "kit_vendor_round_trip: all checks passed"
