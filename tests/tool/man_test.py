#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tool's manual page against its --help, and as man renders it.

    man_test.py TOOL PAGE BUILD_DIR

Every option of --help has a paragraph in OPTIONS with the same synopsis
and, word for word, the same text, and no other option is there; the
synopsis, the description's first paragraph, the notes on numbers and the
exit status are --help's too. `man -l` renders the page without a warning.
`cmake --install` puts the page, unchanged, in share/man/man1.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool, page, build = sys.argv[1:4]
failures = []


def fail(message):
    failures.append(message)
    print("FAILED: " + message, file=sys.stderr)


def words(text):
    return " ".join(text.split())


# --help: option blocks start in column 2 or 6 with '-'; their text starts
# in column 27, on the same line or the next.
help_text = subprocess.run([tool, "--help"], check=True, capture_output=True,
                           text=True).stdout
help_lines = help_text.split("\n")
help_options = []
for line in help_lines:
    if re.match(r"^(  -\w, | {6})--?\w", line):
        if len(line) > 27 and line[26] == " ":
            help_options.append([line[:27].strip(), line[27:]])
        else:  # the text starts on the next line
            help_options.append([line.strip(), ""])
    elif line.startswith(" " * 27) and help_options:
        help_options[-1][1] += " " + line.strip()
help_options = [(s, words(d)) for s, d in help_options]
if len(help_options) < 10:
    fail("--help: options not found in\n" + help_text)
paragraphs = help_text.split("\n\n")
help_description = words(" ".join(paragraphs[0].split("\n")[1:]))
help_notes = words(paragraphs[-1].split("Exit status:")[0])
help_status = words(paragraphs[-1].split("Exit status:")[1])

# The page as man renders it, one line a paragraph.
env = dict(os.environ, LC_ALL="C", MANWIDTH="2000", MANPAGER="cat", PAGER="cat")
rendered = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                          text=True, env=env)
if rendered.returncode != 0 or rendered.stderr.strip():
    fail("man -l: status %d, warnings:\n%s" % (rendered.returncode, rendered.stderr))
text = re.sub(r".\x08", "", rendered.stdout)
sections = {}
name = None
for line in text.split("\n"):
    if re.match(r"^[A-Z][A-Z ]+$", line):
        name = line
        sections[name] = []
    elif name is not None:
        sections[name].append(line)
for wanted in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "NOTES", "EXIT STATUS"):
    if wanted not in sections:
        fail("the page has no section %s" % wanted)
if failures:
    sys.exit(1)

# OPTIONS: a tag in column 7, its text in column 14 (or after the tag).
man_options = []
for line in sections["OPTIONS"]:
    if re.match(r"^ {7}-", line):
        tag = line.strip()
        text_part = ""
        m = re.match(r"^ {7}(\S.*?)\s{2,}(\S.*)$", line)
        if m:
            tag, text_part = m.group(1), m.group(2)
        man_options.append([tag, text_part])
    elif line.strip() and man_options:
        man_options[-1][1] += " " + line.strip()
man_options = [(t, words(d)) for t, d in man_options]

help_names = [s for s, _ in help_options]
man_names = [t for t, _ in man_options]
if help_names != man_names:
    fail("options differ:\n  --help: %s\n  page:   %s" % (help_names, man_names))
for (s, hd), (t, md) in zip(help_options, man_options):
    if s == t and hd != md:
        fail("%s differs:\n  --help: %s\n  page:   %s" % (s, hd, md))


def paragraph(section):
    return words(" ".join(sections[section]))


usage = help_lines[0].split("Usage: ", 1)[1]
if words(usage) != paragraph("SYNOPSIS"):
    fail("synopsis: --help '%s', page '%s'" % (usage, paragraph("SYNOPSIS")))
if not paragraph("DESCRIPTION").startswith(help_description):
    fail("description: --help '%s', page '%s'" % (help_description, paragraph("DESCRIPTION")))
if paragraph("NOTES") != help_notes:
    fail("notes: --help '%s', page '%s'" % (help_notes, paragraph("NOTES")))
if not paragraph("EXIT STATUS").startswith(help_status):
    fail("exit status: --help '%s', page '%s'" % (help_status, paragraph("EXIT STATUS")))

# Installed where man finds it.
prefix = tempfile.mkdtemp(prefix="scribyte-man-")
try:
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   capture_output=True)
    installed = os.path.join(prefix, "share", "man", "man1", "scribyte.1")
    if not os.path.isfile(installed):
        fail("not installed as share/man/man1/scribyte.1")
    elif open(installed, "rb").read() != open(page, "rb").read():
        fail("the installed page differs from %s" % page)
    else:
        env["MANPATH"] = os.path.join(prefix, "share", "man")
        found = subprocess.run(["man", "-w", "scribyte"], capture_output=True, text=True,
                               env=env)
        if found.stdout.strip() != installed:
            fail("man -w scribyte gave '%s'" % found.stdout.strip())
finally:
    shutil.rmtree(prefix)

if failures:
    sys.exit(1)
print("man page: every check passed")
