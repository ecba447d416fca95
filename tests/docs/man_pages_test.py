#!/usr/bin/python3
"""The manual pages against the programs: each page's OPTIONS are the options its program's
--help lists, no more and no fewer, and the window's page lists every kind of interface that
corvload-run's help names.

    man_pages_test.py --man-dir docs/man --run build/corvload-run [--sim build/corvload-sim]
                      [--window build/corvload]
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\w-])")


def help_options(program):
    """The options of the lines of --help that describe options (they start with blanks and a
    dash)."""
    shown = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if shown.returncode != 0:
        raise RuntimeError(f"{program} --help ended with {shown.returncode}")
    options = set()
    for line in shown.stdout.splitlines():
        if re.match(r"^\s+-", line):
            # "--vxi11=PORT" names --vxi11; the option column ends at two blanks.
            options |= set(OPTION.findall(line.strip().split("  ")[0].replace("=", " ")))
    return options, shown.stdout


def roff_text(line):
    line = re.sub(r"\\f[BIRP]|\\f\[[A-Z]*\]", "", line)
    return line.replace("\\-", "-").replace('"', "")


def page_options(page):
    """The options tagged in the page's OPTIONS section (the line after each .TP)."""
    with open(os.path.join(ARGS.man_dir, page)) as f:
        lines = f.read().splitlines()
    start = lines.index(".SH OPTIONS")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(".SH "))
    options = set()
    for i in range(start, end - 1):
        if lines[i] == ".TP":
            tag = re.sub(r"^\.[A-Z]+\s*", "", lines[i + 1])
            options |= set(OPTION.findall(roff_text(tag).replace("=", " ")))
    return options


def rendered(page):
    shown = subprocess.run(["man", "-l", os.path.join(ARGS.man_dir, page)], capture_output=True,
                           text=True, timeout=60, env=dict(os.environ, MANWIDTH="200"))
    return re.sub(r"\s+", " ", shown.stdout)


class ManPagesTest(unittest.TestCase):
    def pages(self):
        pairs = [("corvload-run.1", ARGS.run)]
        if ARGS.sim:
            pairs.append(("corvload-sim.1", ARGS.sim))
        if ARGS.window:
            pairs.append(("corvload.1", ARGS.window))
        return pairs

    def test_each_page_documents_exactly_the_options_of_its_help(self):
        for page, program in self.pages():
            with self.subTest(page):
                in_help, _ = help_options(program)
                on_page = page_options(page)
                self.assertIn("--help", in_help)
                self.assertEqual(sorted(in_help - on_page), [], f"in --help, not on {page}")
                self.assertEqual(sorted(on_page - in_help), [], f"on {page}, not in --help")

    def test_the_pages_list_every_kind_of_interface(self):
        _, text = help_options(ARGS.run)
        listed = re.search(r"IFACE is (.*?)\n\s*-", text, re.S).group(1)
        listed = re.sub(r"\([^)]*\)|the path of a VISA library", "", " ".join(listed.split()))
        forms = [f.strip(" ,.") for f in re.split(r",|\bor\b", listed) if f.strip(" ,.")]
        self.assertGreaterEqual(len(forms), 8, forms)
        for page in ("corvload.1", "corvload-run.1"):
            shown = rendered(page)
            for form in forms:
                with self.subTest(page=page, form=form):
                    self.assertIn(form, shown)

    def test_the_line_ends_are_told_as_the_reader_splits_them(self):
        shown = rendered("corvload-run.1")
        self.assertIn("A line ends at CR LF, at a lone CR or at a lone LF", shown)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--man-dir", required=True)
    parser.add_argument("--run", required=True)
    parser.add_argument("--sim")
    parser.add_argument("--window")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
