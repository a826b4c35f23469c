#!/usr/bin/env python3
"""Writes the times of many new files in one directory, by file system, as a
section of bench/RESULTS.md.

    file_system_table.py [--after SECTION] [--label NAME=LABEL]... [--plain-growth] SECTION TIMES RESULTS NAME... < INTRO

TIMES holds one line a measurement, "NAME FILES MILLISECONDS" ("NAME-plain" for
the plain writes of the same files), or "NAME - why it was not measured". The
rows are the NAMEs in the order given, each beside the row "ext4". INTRO (the
heading and the paragraph above the table) comes on standard input.

The section stands between <!-- SECTION:begin --> and <!-- SECTION:end -->; an
earlier one is replaced and the rest of RESULTS is left as it is. A new section
goes after the section named by --after where that is present, else at the end.
--plain-growth adds the plain writes' 12,000 / 6,000: whether the growth of a
file system's time per file is its own.
"""
import argparse
import sys


def read_times(path):
    """The times by file system and number of files, and a note for each file
    system that was not measured."""
    rows, notes = {}, []
    with open(path, encoding="utf-8") as times:
        for line in times:
            parts = line.split(None, 2)
            if (len(parts) == 3 and parts[1] != "-" and parts[2].strip()
                    and parts[2].split()[0].replace(".", "").isdigit()):
                rows.setdefault(parts[0], {})[int(parts[1])] = float(parts[2])
            elif len(parts) >= 2 and parts[1] == "-":
                notes.append(f"- {parts[0]}: {parts[2].strip() if len(parts) > 2 else 'not measured'}")
    return rows, notes


def table(rows, order, labels, plain_growth):
    ext4 = rows.get("ext4", {}).get(12000)
    lines = ["| file system | 6,000 files | 12,000 files | 12,000 / 6,000 | 12,000 beside ext4 "
             "| plain 12,000 | beside plain |" + (" plain 12,000 / 6,000 |" if plain_growth else ""),
             "|---|---|---|---|---|---|---|" + ("---|" if plain_growth else "")]
    for name in order:
        r = rows.get(name)
        if not r or 6000 not in r or 12000 not in r:
            continue
        beside = f"{r[12000] / ext4:.2f}x" if ext4 else "-"
        plain = rows.get(name + "-plain", {}).get(12000)
        plain_text = f"{plain:.0f} ms | {r[12000] / plain:.2f}x" if plain else "- | -"
        if plain_growth:
            plain_6000 = rows.get(name + "-plain", {}).get(6000)
            plain_text += f" | {plain / plain_6000:.2f}" if plain and plain_6000 else " | -"
        lines.append(f"| {labels.get(name, name)} | {r[6000]:.0f} ms | {r[12000]:.0f} ms "
                     f"| {r[12000] / r[6000]:.2f} | {beside} | {plain_text} |")
    return lines


def splice(text, section_name, section, after):
    begin, end = f"<!-- {section_name}:begin -->", f"<!-- {section_name}:end -->"
    if begin in text and end in text:
        return text[:text.index(begin)] + section + text[text.index(end) + len(end) + 1:]
    after_end = f"<!-- {after}:end -->\n" if after else None
    if after_end and after_end in text:
        at = text.index(after_end) + len(after_end)
        return text[:at] + "\n" + section + ("\n" if text[at:].strip() else "") + text[at:].lstrip("\n")
    return text.rstrip("\n") + "\n\n" + section


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--after", help="the section a new section follows")
    parser.add_argument("--label", action="append", default=[], help="NAME=LABEL shown for NAME")
    parser.add_argument("--plain-growth", action="store_true", help="a column of plain 12,000 / 6,000")
    parser.add_argument("section")
    parser.add_argument("times")
    parser.add_argument("results")
    parser.add_argument("order", nargs="+")
    args = parser.parse_args()
    labels = dict(label.split("=", 1) for label in args.label)

    rows, notes = read_times(args.times)
    intro = sys.stdin.read().rstrip("\n").split("\n")
    lines = ([f"<!-- {args.section}:begin -->"] + intro + [""] + table(rows, args.order, labels, args.plain_growth)
             + [""] + notes + ([""] if notes else []) + [f"<!-- {args.section}:end -->"])
    section = "\n".join(lines) + "\n"
    with open(args.results, encoding="utf-8") as results:
        text = results.read()
    with open(args.results, "w", encoding="utf-8") as results:
        results.write(splice(text, args.section, section, args.after))
    print(section, end="")


if __name__ == "__main__":
    main()
