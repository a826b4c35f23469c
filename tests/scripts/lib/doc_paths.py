#!/usr/bin/env python3
"""Names every path of the project that a Markdown file of the project writes
but that is not there: a file or folder moved or renamed since the text was
written, or a link to a heading that was renamed or moved to another file.

  doc_paths.py ROOT          the stale paths, as FILE:LINE: PATH WHY; exit
                             status 1 when there is any
  doc_paths.py --list ROOT   every path it would check, as FILE:LINE: PATH

Which text is a project path:
  - a word in backticks (an inline code span or a fenced block) that starts
    with one of the project's top-level folders and a slash (`docs/`,
    `src/platform/run/program_steps.h`; `bash scripts/bench.sh` yields
    `scripts/bench.sh`); words are split at blanks and at `=`;
  - the target of a relative Markdown link, read from the file's own folder,
    with its `#heading` where it has one.
Product file names (`qel.vrs`), system paths (`/dev/tty`), paths relative to
another place (`./upgr62.exe`, `bin/upgr62-pack` of the installed kit),
commands and options start with no top-level folder and are not taken, nor
is anything inside an HTML comment (`<!-- -->`, on one line), which no
reader sees.
The top-level folders are those of ROOT, less hidden ones and the build
trees that .gitignore names from the root (`/build*/`); the Markdown files
are those of ROOT and of the top-level folders.

What a path must be:
  - a glob (`docs/screens/*.svg`; a placeholder `<name>` or `...` counts as
    `*`) matches at least one entry;
  - a path ending in `/` is a folder;
  - `path:N` or `path:N-M` names a file of at least that many lines;
  - any other path exists;
  - a link's `#heading` is the anchor of a heading of the Markdown file it
    points to.
"""
import fnmatch
import glob
import os
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
LINE_SUFFIX = re.compile(r":(\d+)(?:-(\d+))?$")
PLACEHOLDER = re.compile(r"<[^<>/]+>|\.\.\.|…")
URL_SCHEME = re.compile(r"^[a-z][a-z0-9+.-]*:", re.I)
COMMENT = re.compile(r"<!--.*?-->")


def ignored_top_level(root):
    """The root-anchored patterns of .gitignore: the build trees and the like."""
    try:
        with open(os.path.join(root, ".gitignore"), encoding="utf-8") as ignore:
            return [line.strip().strip("/") for line in ignore if line.strip().startswith("/")]
    except FileNotFoundError:
        return []


def top_level_folders(root):
    ignored = ignored_top_level(root)
    return {
        name for name in os.listdir(root)
        if not name.startswith(".") and os.path.isdir(os.path.join(root, name))
        and not any(fnmatch.fnmatch(name, pattern) for pattern in ignored)
    }


def markdown_files(root, folders):
    found = [name for name in os.listdir(root) if name.endswith(".md") and os.path.isfile(os.path.join(root, name))]
    for folder in sorted(folders):
        for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
            found += [os.path.relpath(os.path.join(directory, f), root) for f in files if f.endswith(".md")]
    return sorted(found)


def read_lines(path):
    with open(path, encoding="utf-8") as text:
        return text.read().splitlines()


def split_fences(lines):
    """(line number, line, inside a fenced block) for each line but the fences."""
    fence = None
    for number, line in enumerate(lines, start=1):
        mark = FENCE.match(line)
        if mark and fence is None:
            fence = mark.group(1)
        elif mark and mark.group(1) == fence:
            fence = None
        else:
            yield number, line, fence is not None


def words(code):
    for word in re.split(r"[\s=]+", code):
        word = word.strip("'\"()[]{},;").rstrip(".:")
        if word:
            yield word


def is_project_path(word, folders):
    if "\\" in word or "://" in word or "/" not in word:
        return False
    return word.split("/", 1)[0] in folders


def path_problem(path, root):
    """Why the path names nothing of the project, or None."""
    lines_wanted = None
    suffix = LINE_SUFFIX.search(path)
    if suffix:
        lines_wanted = int(suffix.group(2) or suffix.group(1))
        path = path[:suffix.start()]
    pattern = PLACEHOLDER.sub("*", path)
    full = os.path.join(root, pattern)
    if any(c in pattern for c in "*?["):
        return None if glob.glob(full) else "matches nothing"
    if path.endswith("/"):
        return None if os.path.isdir(full) else "is no folder"
    if not os.path.exists(full):
        return "does not exist"
    if lines_wanted is not None:
        if not os.path.isfile(full):
            return f"is no file, so it has no line {lines_wanted}"
        with open(full, "rb") as named:
            count = named.read().count(b"\n")
        if count < lines_wanted:
            return f"has {count} lines, not {lines_wanted}"
    return None


def anchors(markdown_path):
    """The anchors of a Markdown file's headings, made as GitHub makes them:
    lower case, punctuation dropped, blanks as hyphens, a repeat numbered."""
    seen = {}
    for _, line, fenced in split_fences(read_lines(markdown_path)):
        heading = HEADING.match(line)
        if heading and not fenced:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
            seen[slug] = seen.get(slug, -1) + 1
            yield slug if seen[slug] == 0 else f"{slug}-{seen[slug]}"


def link_problem(target, markdown, root):
    """Why a link's target names nothing, or None (a web address is not looked at)."""
    if URL_SCHEME.match(target):
        return None
    path, _, anchor = target.partition("#")
    full = os.path.normpath(os.path.join(root, os.path.dirname(markdown), path) if path else
                            os.path.join(root, markdown))
    if not os.path.exists(full):
        return "is a link to nothing"
    if anchor and full.endswith(".md") and os.path.isfile(full) and anchor not in set(anchors(full)):
        return "is a link to a heading that is not there"
    return None


def named_paths(root):
    """(Markdown file, line number, path or "(link)") of every project path written."""
    folders = top_level_folders(root)
    for markdown in markdown_files(root, folders):
        for number, line, fenced in split_fences(read_lines(os.path.join(root, markdown))):
            line = COMMENT.sub("", line)
            codes = [line] if fenced else [m.group(2) for m in CODE_SPAN.finditer(line)]
            for code in codes:
                for word in words(code):
                    if is_project_path(word, folders):
                        yield markdown, number, word
            if not fenced:
                for target in LINK.findall(CODE_SPAN.sub("", line)):
                    yield markdown, number, f"({target})"


def stale_paths(root):
    for markdown, number, path in named_paths(root):
        if path.startswith("("):
            problem = link_problem(path[1:-1], markdown, root)
            shown = path
        else:
            problem = path_problem(path, root)
            shown = f"`{path}`"
        if problem:
            yield f"{markdown}:{number}: {shown} {problem}"


def main(arguments):
    listing = arguments[:1] == ["--list"]
    if listing:
        arguments = arguments[1:]
    if len(arguments) != 1 or not os.path.isdir(arguments[0]):
        print("usage: doc_paths.py [--list] ROOT   (ROOT: the project's top folder)", file=sys.stderr)
        return 2
    root = arguments[0]
    if listing:
        for markdown, number, path in named_paths(root):
            print(f"{markdown}:{number}: {path}")
        return 0
    stale = list(stale_paths(root))
    for line in stale:
        print(line)
    if stale:
        print(f"{len(stale)} path(s) in the Markdown files name nothing of the project; "
              "write them as the tree has them now", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
