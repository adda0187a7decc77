#!/usr/bin/env python3
"""Each program's --help against its manual page: the options the usage shows are
the options the page's SYNOPSIS and OPTIONS name, and those two name the same.

  options_agree.py --man-dir DIR --program NAME=CMD [--program NAME=CMD]...

NAME is the program's name (its page is DIR/NAME.1); CMD its command (may be
several words). An option is a token "-x" or "--word" standing on its own (not
inside a word such as "rillex-fetch"). Prints "PASS|FAIL name seconds" per
program, then "N passed, M failed"; exits 1 on any failure.
"""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import cases  # noqa: E402
from cases import check  # noqa: E402

OPTION = re.compile(r"(?<![\w\-./<\\])(--?[A-Za-z][A-Za-z0-9-]*)")
FONT = re.compile(r"\\f(\[[A-Z]*\]|[A-Z])")


def options(text):
    return set(OPTION.findall(text))


def plain(troff_line):
    """A man page source line as it reads: escaped dashes as dashes, no font changes."""
    return FONT.sub("", troff_line.replace("\\-", "-").replace("\\(em", " "))


def page_sections(page):
    """(options of the SYNOPSIS, options of the OPTIONS section's tags): a tag is the
    line after .TP or .TQ; the paragraphs under it may name other programs' options."""
    synopsis, tags, section, tag_next = set(), set(), None, False
    for line in Path(page).read_text().splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
            continue
        if section == "SYNOPSIS":
            synopsis |= options(plain(line))
        elif section == "OPTIONS":
            if tag_next:
                tags |= options(plain(line))
            tag_next = line.startswith((".TP", ".TQ"))
    return synopsis, tags


def usage(cmd):
    r = subprocess.run(cmd + ["--help"], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    check(r.returncode == 0, f"{' '.join(cmd)} --help ended with status {r.returncode}")
    return options(r.stdout.decode("utf-8", "replace"))


def differ(a_name, a, b_name, b):
    lines = []
    if a - b:
        lines.append(f"in {a_name} but not in {b_name}: {' '.join(sorted(a - b))}")
    if b - a:
        lines.append(f"in {b_name} but not in {a_name}: {' '.join(sorted(b - a))}")
    return lines


def agree(name, cmd, man_dir):
    page = Path(man_dir) / f"{name}.1"
    check(page.is_file(), f"no manual page {page}")
    synopsis, tags = page_sections(page)
    shown = usage(cmd)
    check(shown, f"{name} --help names no option")
    problems = (differ("--help", shown, f"{page.name} SYNOPSIS", synopsis)
                + differ("--help", shown, f"{page.name} OPTIONS", tags))
    check(not problems, "\n".join(problems))


def main():
    ap = cases.arguments(__doc__, jobs=2)
    ap.add_argument("--man-dir", required=True)
    ap.add_argument("--program", action="append", required=True, help="NAME=CMD, one per program")
    args = ap.parse_args()
    programs = dict(p.split("=", 1) for p in args.program)
    names = [n for n in programs if not args.only or n in args.only]

    def run_one(name):
        ok, detail, _ = cases.attempt(agree, name, cases.command(programs[name]), args.man_dir)
        return ok, detail

    return cases.run_table(names, run_one, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
