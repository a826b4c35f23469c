#!/usr/bin/env bash
# Every path that the project's Markdown files write in backticks, and every
# relative link, names something of the tree (tests/scripts/lib/doc_paths.py
# says what counts). Three parts:
#   1. the checker's rules on a small fixture project, each case a line whose
#      expected finding is written beside it (<!-- expect: ... -->);
#   2. a copy of this tree (linked file by file) in which a file the docs name
#      is moved away and a stale path is planted in the README: both found;
#   3. this tree as it is: nothing stale.
# Usage: doc_paths.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source=$(cd "$2" && pwd)
. "$source/tests/scripts/lib/test_lib.sh"
need python3
checker=$source/tests/scripts/lib/doc_paths.py
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
keep_going=1

# The findings, without the backticks, in the order of the file names and lines.
findings() { python3 "$checker" "$1" 2>/dev/null | tr -d '`' | sort -t: -k1,1 -k2,2n || true; }

# --- 1. the rules, on a fixture -------------------------------------------
fixture=$scratch/fixture
mkdir -p "$fixture"/{docs/screens,docs/.drafts,src/core,build/bin,.hidden}
printf '/build*/\n' >"$fixture/.gitignore"
printf 'project(fixture)\n' >"$fixture/CMakeLists.txt"
printf 'one\ntwo\nthree\n' >"$fixture/src/core/format.h"
touch "$fixture/docs/screens/menu.svg" "$fixture/build/bin/tool"
cat >"$fixture/README.md" <<'EOF'
# Fixture

## Quick start

A file that is there: `docs/guide.md`; one that is not: `docs/gone.md` <!-- expect: docs/gone.md does not exist -->
In a command: `python3 src/core/gone.py --notes=docs/notes.md` <!-- expect: src/core/gone.py does not exist --> <!-- expect: docs/notes.md does not exist -->
Globs: `docs/screens/*.svg` matches, `docs/screens/*.png` does not <!-- expect: docs/screens/*.png matches nothing -->
Placeholders: `docs/<name>.md` matches, `src/<layer>/missing.h` does not <!-- expect: src/<layer>/missing.h matches nothing -->
Lines: `src/core/format.h:3` is there, `src/core/format.h:2-9` is not <!-- expect: src/core/format.h:2-9 has 3 lines, not 9 -->
Folders: `docs/screens/` is one, `docs/guide.md/` is not <!-- expect: docs/guide.md/ is no folder -->
Double backticks: ``src/core/old.h`` <!-- expect: src/core/old.h does not exist -->
Quoted and bracketed: `cp "docs/quoted.md" (docs/guide.md),` <!-- expect: docs/quoted.md does not exist -->
Not project paths: `qel.vrs`, `/dev/tty`, `./upgr62.exe`, `bin/upgr62-pack`, `--plus DIR`, `COLORTERM= TERM=xterm ./upgr62.exe`, `CMakeLists.txt`, `build/bin/missing`, `core/format.h`, plain src/core/gone.h
Links: [guide](docs/guide.md), [the start](#quick-start), [web](https://example.com/docs/gone.md)
Stale links: [gone](docs/nowhere.md) <!-- expect: (docs/nowhere.md) is a link to nothing --> [part](docs/guide.md#no-such-part) <!-- expect: (docs/guide.md#no-such-part) is a link to a heading that is not there -->

```sh
bash docs/fenced-gone.sh   # a stale path in a fenced block <!-- expect: docs/fenced-gone.sh does not exist -->
```
EOF
cat >"$fixture/docs/guide.md" <<'EOF'
# Guide

## Second part

Back: [README](../README.md#fixture), [second](#second-part); from the root: `src/core/format.h`
Relative to this folder: [sibling](missing.md) <!-- expect: (missing.md) is a link to nothing -->
EOF
# Markdown in a hidden folder, at the top or below, or in a build tree is not the project's.
echo '`docs/hidden-gone.md`' >"$fixture/.hidden/notes.md"
echo '`docs/build-gone.md`' >"$fixture/build/notes.md"
echo '`docs/draft-gone.md`' >"$fixture/docs/.drafts/notes.md"

expected=$(cd "$fixture" && grep -rnoP --include='*.md' '<!-- expect: .*? -->' . |
  sed -E 's#^\./##; s#^([^:]+:[0-9]+):<!-- expect: (.*) -->$#\1: \2#' | sort -t: -k1,1 -k2,2n)
actual=$(findings "$fixture")
if [[ $actual != "$expected" ]]; then
  fail "the checker's findings on the fixture differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") | sed -n 's/^</expected:/p; s/^>/found:   /p')"
fi

# --- 2. a file moved away and a stale path planted in a copy of this tree --
copy=$scratch/copy
mkdir "$copy"
cp "$source/.gitignore" "$copy/"
for entry in "$source"/*; do
  case ${entry##*/} in build*) continue ;; esac
  cp -rs "$entry" "$copy/"
done
# The first file the docs name, moved away: every line that names it is found.
python3 "$checker" --list "$copy" >"$scratch/named.txt"
moved=
while read -r _ path; do
  if [[ -f $source/$path ]]; then moved=$path && break; fi
done <"$scratch/named.txt"
[[ -n $moved ]] || { fail "no Markdown file of this tree names a file"; finish; }
rm "$copy/$moved"
rm "$copy/README.md"
cp "$source/README.md" "$copy/README.md"
echo 'The whole story is in `docs/no-such-guide.md`.' >>"$copy/README.md"
planted_line=$(wc -l <"$copy/README.md")
found=$(findings "$copy")
wanted=("README.md:$planted_line: docs/no-such-guide.md does not exist")
while read -r place path; do
  [[ $path == "$moved" ]] && wanted+=("$place $moved does not exist")
done <"$scratch/named.txt"
((${#wanted[@]} > 1)) || fail "the list of the copy's paths does not name $moved"
for want in "${wanted[@]}"; do
  grep -qxF -- "$want" <<<"$found" || fail "not found in the copy: $want (found: ${found:-nothing})"
done
unexpected=$(grep -vF -e "docs/no-such-guide.md" -e "$moved" <<<"$found" || true)
[[ -z $unexpected ]] || fail "found in the copy beside the planted paths: $unexpected"

# --- 3. this tree ----------------------------------------------------------
if ! stale=$(python3 "$checker" "$source" 2>&1); then
  fail "paths in the Markdown files name nothing of the project:
$stale"
fi
finish
