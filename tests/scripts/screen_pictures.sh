#!/usr/bin/env bash
# The README's pictures are drawn from the golden screens; this fails when a
# golden screen changed and the pictures were not drawn again:
#   python3 tools/screenshots/golden_to_svg.py docs/screens tests/golden/installer_*.txt
set -euo pipefail
source=$(cd "$2" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$source/tools/screenshots/golden_to_svg.py" "$out" "$source"/tests/golden/installer_*.txt
status=0
for picture in "$out"/*.svg; do
  name=$(basename "$picture")
  if ! cmp -s "$picture" "$source/docs/screens/$name"; then
    echo "docs/screens/$name is not the picture of tests/golden/${name%.svg}.txt; draw it again:"
    echo "  python3 tools/screenshots/golden_to_svg.py docs/screens tests/golden/installer_*.txt"
    status=1
  fi
done
exit $status
