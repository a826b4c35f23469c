"""Compares a captured pane with a golden screen, row by row, trailing blanks
aside; prints the first rows that differ and exits 1 when any does.

Usage: compare_pane.py GOLDEN PANE [--any-percentage]
With --any-percentage, any figure of the progress box counts as the golden
one (the decoding runs on while the pane is captured)."""
import re
import sys

golden = open(sys.argv[1], encoding="utf-8").read().split("\n")[:25]
pane = open(sys.argv[2], encoding="utf-8").read().split("\n")[:25]
pane += [""] * (25 - len(pane))
if "--any-percentage" in sys.argv[3:]:
    percentage = lambda row: re.sub(r" *\d+ % done *", " N % done ", row)
    golden, pane = [percentage(g) for g in golden], [percentage(p) for p in pane]
bad = [(r + 1, g.rstrip(), p.rstrip()) for r, (g, p) in enumerate(zip(golden, pane))
       if g.rstrip() != p.rstrip()]
for row, g, p in bad[:10]:
    print(f"row {row}:\n  expected |{g}|\n  actual   |{p}|")
sys.exit(1 if bad else 0)
