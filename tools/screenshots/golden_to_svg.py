#!/usr/bin/env python3
"""Draws golden screens (tests/golden/*.txt) as SVG pictures for the README.

A golden screen holds 25 rows of characters and 25 rows of attribute bytes
(two hex digits a cell). Each cell becomes a 9 x 16 VGA cell: the background
from the high nibble, the character in the foreground colour of the low
nibble, blinking (bit 7) as an animation. The pictures are made from the same
files the tests compare against, so the README never shows a screen the
program does not draw.

  golden_to_svg.py OUT_DIR GOLDEN_FILE...
"""
import html
import pathlib
import sys

VGA = ["#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
       "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"]
CELL_W, CELL_H = 9, 16
ROWS, COLUMNS = 25, 80
FONT = "'DejaVu Sans Mono', 'Liberation Mono', Consolas, 'Courier New', monospace"


def read_golden(path):
    lines = path.read_text(encoding="utf-8").split("\n")
    try:
        split = lines.index("-- attributes --")
    except ValueError:
        sys.exit(f"{path}: no '-- attributes --' line; is this a golden screen?")
    chars = [line.ljust(COLUMNS)[:COLUMNS] for line in lines[:ROWS]]
    attrs = []
    for line in lines[split + 1:split + 1 + ROWS]:
        attrs.append([int(line[2 * c:2 * c + 2], 16) for c in range(COLUMNS)])
    if len(chars) != ROWS or len(attrs) != ROWS:
        sys.exit(f"{path}: expected {ROWS} rows of characters and of attributes")
    return chars, attrs


def runs(values):
    """(start, length, value) for each run of equal values."""
    start = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[start]:
            yield start, i - start, values[start]
            start = i


def frame_lines(ch, x, y):
    """The double-line frame characters as polylines, so that borders join
    from cell to cell exactly; None for any other character."""
    x0, x1, y0, y1 = x, x + CELL_W, y, y + CELL_H
    cx, cy, d = x + CELL_W / 2, y + CELL_H / 2, 2
    shapes = {
        "\u2550": [[(x0, cy - d), (x1, cy - d)], [(x0, cy + d), (x1, cy + d)]],  # ═
        "\u2551": [[(cx - d, y0), (cx - d, y1)], [(cx + d, y0), (cx + d, y1)]],  # ║
        "\u2554": [[(x1, cy - d), (cx - d, cy - d), (cx - d, y1)],                # ╔
                   [(x1, cy + d), (cx + d, cy + d), (cx + d, y1)]],
        "\u2557": [[(x0, cy - d), (cx + d, cy - d), (cx + d, y1)],                # ╗
                   [(x0, cy + d), (cx - d, cy + d), (cx - d, y1)]],
        "\u255A": [[(cx - d, y0), (cx - d, cy + d), (x1, cy + d)],                # ╚
                   [(cx + d, y0), (cx + d, cy - d), (x1, cy - d)]],
        "\u255D": [[(cx + d, y0), (cx + d, cy + d), (x0, cy + d)],                # ╝
                   [(cx - d, y0), (cx - d, cy - d), (x0, cy - d)]],
    }
    return shapes.get(ch)


def render(chars, attrs):
    width, height = COLUMNS * CELL_W, ROWS * CELL_H
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="{FONT}" font-size="15">']
    for row in range(ROWS):
        y = row * CELL_H
        for start, length, bg in runs([(a >> 4) & 7 for a in attrs[row]]):
            out.append(f'<rect x="{start * CELL_W}" y="{y}" width="{length * CELL_W}" '
                       f'height="{CELL_H}" fill="{VGA[bg]}"/>')
    for row in range(ROWS):
        baseline = row * CELL_H + 12
        styles = [(a & 15, bool(a & 128)) for a in attrs[row]]
        for start, length, (fg, blink) in runs(styles):
            text = chars[row][start:start + length]
            if not text.strip():
                continue
            anim = ('<animate attributeName="opacity" values="1;0" dur="0.53s" '
                    'calcMode="discrete" repeatCount="indefinite"/>') if blink else ""
            # One text element per cell keeps every glyph on its cell, whatever the font.
            for i, ch in enumerate(text):
                if ch == " ":
                    continue
                x = (start + i) * CELL_W
                lines = frame_lines(ch, x, row * CELL_H)
                if lines is not None:
                    for line in lines:
                        points = " ".join(f"{px:g},{py:g}" for px, py in line)
                        out.append(f'<polyline points="{points}" fill="none" stroke="{VGA[fg]}" '
                                   f'stroke-width="1.5">{anim}</polyline>')
                    continue
                if ch == "\u2588":  # the full block: exact, not the font's
                    out.append(f'<rect x="{x}" y="{row * CELL_H}" width="{CELL_W}" '
                               f'height="{CELL_H}" fill="{VGA[fg]}">{anim}</rect>')
                    continue
                out.append(f'<text x="{x + CELL_W / 2}" y="{baseline}" text-anchor="middle" '
                           f'fill="{VGA[fg]}">{html.escape(ch)}{anim}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out_dir = pathlib.Path(argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    for name in argv[2:]:
        path = pathlib.Path(name)
        chars, attrs = read_golden(path)
        (out_dir / (path.stem + ".svg")).write_text(render(chars, attrs), encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv)
