"""Writes the sizes of the demo installer into bench/RESULTS.md.

    size_report.py RESULTS DEFAULT_BUILD RELEASE_BUILD DEFAULT_INSTALLER RELEASE_INSTALLER

The block between the size markers of RESULTS is replaced (it is added at the
end when missing); everything else is kept. The make-up of the release
programs comes from the link maps the release preset writes (bin/NAME.map):
the bytes of every kept input section that takes room in the file, summed by
the archive it came from.
"""
import collections
import datetime
import os
import re
import subprocess
import sys
import tempfile

BEGIN = "<!-- sizes: written by scripts/sizes.sh -->"
END = "<!-- end of sizes -->"

LIBRARY_NAMES = {
    "libc.a": "glibc",
    "libstdc++.a": "libstdc++",
    "libgcc_eh.a": "libgcc (unwinder)",
    "libgcc.a": "libgcc",
    "libarchive.a": "libarchive",
    "libzstd.a": "zstd",
    "liblzma.a": "xz (lzma)",
    "libbz2.a": "bzip2",
    "libz.a": "zlib",
    "libnettle.a": "nettle",
}

# glibc's objects by what they are for, to show what the static C library brings.
GLIBC_PARTS = [
    ("dynamic loader (for iconv modules and NSS)", lambda n: n.startswith(("dl-", "rtld"))),
    ("iconv", lambda n: n.startswith(("gconv", "iconv"))),
    ("locales", lambda n: n in ("setlocale", "findlocale", "loadlocale", "loadarchive", "C_name",
                                "xlocale", "global-locale", "localename", "newlocale", "uselocale",
                                "freelocale", "lc-time-cleanup") or n.startswith(("C-", "lc-"))),
    ("gettext (message catalogues)", lambda n: n in ("dcigettext", "loadmsgcat", "plural",
                                                     "plural-exp", "finddomain", "l10nflist",
                                                     "explodename", "localealias", "dcgettext",
                                                     "hash-string")),
    ("wide-character stdio", lambda n: "wprintf" in n or "parsewc" in n or n.startswith(
        ("wfile", "wgen", "iow", "wmem", "wcs", "btowc", "wcrtomb", "mbrtowc"))),
    ("printf, scanf, number conversion", lambda n: "printf" in n or "scanf" in n or n.startswith(
        ("strto", "fpioconst", "mpn", "mul_", "divrem", "dbl2mpn", "ldbl2mpn", "_itoa", "itoa"))),
    ("string functions, one per processor feature", lambda n: re.search(
        r"-(sse2|sse4|ssse3|avx|avx2|evex|erms|unaligned)", n) is not None),
    ("malloc", lambda n: n.startswith(("malloc", "arena", "morecore"))),
]


def size(path):
    return os.stat(path).st_size


def stripped_size(path):
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "stripped")
        subprocess.run(["strip", "-o", copy, path], check=True)
        return size(copy)


def map_sections(map_path):
    """(archive or None, member or object, bytes) of every kept section that takes file room."""
    text = open(map_path, encoding="utf-8", errors="replace").read()
    text = text[text.index("Linker script and memory map"):]
    pending = None
    for line in text.split("\n"):
        alone = re.match(r"^ (\.\S+)\s*$", line)
        if alone:
            pending = alone.group(1)
            continue
        kept = re.match(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        section = (kept.group(1) or pending) if kept else None
        pending = None
        if section is None or section.startswith((".debug", ".comment", ".bss", ".tbss", ".note")):
            continue
        source = kept.group(4)
        member = re.match(r"(?:.*/)?([^/(]+)\((.*)\)$", source)
        if member:
            yield member.group(1), member.group(2), int(kept.group(3), 16)
        else:
            yield None, source, int(kept.group(3), 16)


def make_up(map_path):
    libraries = collections.Counter()
    glibc = collections.Counter()
    for archive, name, count in map_sections(map_path):
        if archive is None:
            libraries["start-up files" if re.search(r"/crt\w*\.o$", name) else "own code"] += count
            continue
        libraries[LIBRARY_NAMES.get(archive, archive)] += count
        if archive == "libc.a":
            stem = name[:-2] if name.endswith(".o") else name
            part = next((label for label, test in GLIBC_PARTS if test(stem)), "the rest")
            glibc[part] += count
    return libraries, glibc


def kib(count):
    return f"{count / 1024:,.0f} KiB"


def main():
    results, default_build, release_build, default_installer, release_installer = sys.argv[1:6]
    rows = []
    for label, build, installer in (("default (RelWithDebInfo)", default_build, default_installer),
                                    ("release (MinSizeRel, LTO, --gc-sections, stripped)",
                                     release_build, release_installer)):
        stub = size(os.path.join(build, "bin", "upgr62"))
        extractor = size(os.path.join(build, "bin", "pkunzip.exe"))
        total = size(installer)
        rows.append((label, stub, extractor, total - stub - extractor, total))
    default_stripped = (stripped_size(os.path.join(default_build, "bin", "upgr62")),
                        stripped_size(os.path.join(default_build, "bin", "pkunzip.exe")))

    limit = 2 * 1024 * 1024
    out = [BEGIN, "", "## Size of the demo installer", "",
           f"Written by `scripts/sizes.sh` on {datetime.date.today().isoformat()}: `upgr62.exe` "
           "made by `scripts/make-demo.sh` from the demo plus edition, with the programs of each build.",
           "",
           "| build | installer program | pkunzip.exe | rest of the payload | upgr62.exe |",
           "|---|---:|---:|---:|---:|"]
    for label, stub, extractor, rest, total in rows:
        out.append(f"| {label} | {stub:,} B | {extractor:,} B | {rest:,} B | {total:,} B ({total / 1048576:.2f} MiB) |")
    out.append(f"| default, programs stripped afterwards | {default_stripped[0]:,} B | "
               f"{default_stripped[1]:,} B | | |")
    release_total = rows[1][4]
    verdict = "within" if release_total <= limit else "over"
    out += ["", f"Target: at most 2 MiB ({limit:,} B) in all. The release build's installer is "
            f"{verdict} it by {abs(limit - release_total):,} B."]
    # The budget that the release kit's test holds the demo installer to.
    budget = 2621440
    budget_verdict = "under" if release_total < budget else "over"
    out += [f"Budget held by `tests/scripts/kit_install.sh`: under 2.5 MiB ({budget:,} B); "
            f"the release build's installer is {budget_verdict} it by {abs(budget - release_total):,} B.", ""]

    for program in ("upgr62", "pkunzip"):
        libraries, glibc = make_up(os.path.join(release_build, "bin", program + ".map"))
        total = sum(libraries.values())
        shown = "the installer program" if program == "upgr62" else "pkunzip.exe"
        out += [f"What {shown} of the release build is made of (bytes of the sections linked in):", "",
                "| part | size | share |", "|---|---:|---:|"]
        for name, count in libraries.most_common():
            out.append(f"| {name} | {kib(count)} | {100 * count / total:.0f} % |")
        out += ["", f"Its glibc ({kib(sum(glibc.values()))}) by purpose:", "",
                "| part of glibc | size |", "|---|---:|"]
        for name, count in glibc.most_common():
            out.append(f"| {name} | {kib(count)} |")
        out.append("")
    out.append(END)

    text = open(results, encoding="utf-8").read() if os.path.exists(results) else ""
    block = "\n".join(out)
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + block + text[text.index(END) + len(END):]
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    open(results, "w", encoding="utf-8").write(text)
    print(block)


if __name__ == "__main__":
    main()
