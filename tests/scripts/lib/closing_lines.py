"""Checks the closing lines a terminal or console shows after the end.

  closing_lines.py EXPECTED SHOWN WIDTH [--cut]

EXPECTED holds the message's paragraphs, one a line; SHOWN what the window
shows, one row a line. No row may be wider than WIDTH columns or start with a
word of punctuation; from the row where the first paragraph starts, each
paragraph must follow on rows of its own, its words whole and in order.
Exits 1, saying what is wrong, where it does not hold. With --cut the rows
are first cut to WIDTH: a console narrower than the pane it is drawn in
takes the pane's first columns, and the pane keeps beyond them what was
drawn there before.
"""
import sys

paragraphs = [p for p in open(sys.argv[1], encoding="utf-8").read().split("\n") if p]
width = int(sys.argv[3])
cut = sys.argv[4:] == ["--cut"]
shown = [(line[:width] if cut else line).rstrip()
         for line in open(sys.argv[2], encoding="utf-8", errors="replace").read().split("\n")]
problems = [f"a row wider than {width} columns: |{line}|" for line in shown if len(line) > width]
problems += [f"a row that starts with punctuation: |{line}|" for line in shown if line and line[0] in "!?.,;:"]
first = paragraphs[0].split()[0] + " "
start = next((i for i, line in enumerate(shown) if line.startswith(first)), None)
if start is None:
    problems.append("the closing message is not shown")
else:
    rest = shown[start:]
    for paragraph in paragraphs:
        words, taken = paragraph.split(), []
        while rest and len(taken) < len(words):
            taken += rest.pop(0).split()
        if taken != words:
            problems.append(f"expected the rows of |{paragraph}|, found {taken}")
for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    print("the window shows:", *shown, sep="\n", file=sys.stderr)
sys.exit(1 if problems else 0)
