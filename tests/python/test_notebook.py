# SPDX-License-Identifier: MIT
"""scribyte.view() in a Jupyter notebook, executed by nbconvert with the
IPython kernel (Debian: python3-nbconvert, python3-ipykernel).

Run by CTest with SCRIBYTE_DRAW_LIBRARY (the built draw library) and
PYTHONPATH (the module's folder) in the environment; the kernel inherits
both.
"""

import html
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import scribyte

PACKET = bytes.fromhex("4500002800004000400600007f0000017f000001") + b"<&>"
RUNS = [(0, "\033[32m"), (4, "\033[7m"), (8, "\033[1;33m"), (20, "")]

# Each cell's source, and what the test expects of its output.
CELLS = [
    "import scribyte\n"
    "packet = %r\n"
    "scribyte.view(packet, 8, %r, offset=0x100)" % (PACKET, RUNS),
    "print(scribyte.view(packet, 8))",
]


def notebook(cells):
    """A version 4 notebook of code cells, for the python3 kernel."""
    return {
        "nbformat": 4, "nbformat_minor": 5,
        "metadata": {"kernelspec": {"name": "python3", "language": "python",
                                    "display_name": "Python 3"},
                     "language_info": {"name": "python"}},
        "cells": [{"cell_type": "code", "id": "cell%d" % index,
                   "metadata": {}, "execution_count": None, "outputs": [],
                   "source": source} for index, source in enumerate(cells)],
    }


def nbconvert_python():
    """An interpreter that runs nbconvert and has the IPython kernel, or
    None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import nbconvert, nbclient, ipykernel"],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


class NotebookTest(unittest.TestCase):
    def setUp(self):
        self.python = nbconvert_python()
        if self.python is None:
            message = ("nbconvert and ipykernel are missing (Debian: "
                       "python3-nbconvert python3-ipykernel; scripts/deps.sh "
                       "installs them)")
            if os.environ.get("SCRIBYTE_STRICT_TESTS"):
                self.fail(message)
            self.skipTest(message)
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def nbconvert(self, *arguments):
        # Jupyter's and IPython's own folders in the test's folder, so that
        # no configuration of the user's takes part.
        env = dict(os.environ, HOME=self.folder,
                   IPYTHONDIR=os.path.join(self.folder, "ipython"),
                   JUPYTER_CONFIG_DIR=os.path.join(self.folder, "config"),
                   JUPYTER_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                   JUPYTER_DATA_DIR=os.path.join(self.folder, "data"),
                   PYDEVD_DISABLE_FILE_VALIDATION="1")
        done = subprocess.run([self.python, "-m", "nbconvert"] +
                              list(arguments), cwd=self.folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_view_is_shown_as_its_html(self):
        with open(os.path.join(self.folder, "dump.ipynb"), "w") as out:
            json.dump(notebook(CELLS), out)
        self.nbconvert("--to", "notebook", "--execute",
                       "--ExecutePreprocessor.timeout=300",
                       "--output", "executed.ipynb", "dump.ipynb")
        self.nbconvert("--to", "html", "executed.ipynb")

        shown = scribyte.view(PACKET, 8, RUNS, offset=0x100)
        printed = scribyte.text(PACKET, 8)
        with open(os.path.join(self.folder, "executed.ipynb")) as executed:
            cells = json.load(executed)["cells"]
        # The cell's result, as the kernel sent it: the HTML and the plain
        # lines.
        result, = cells[0]["outputs"]
        self.assertEqual(result["output_type"], "execute_result")
        self.assertEqual(
            {kind: "".join(value) for kind, value in result["data"].items()},
            {"text/html": shown.html(), "text/plain": str(shown)})
        # print() of a view: its plain lines on standard output.
        stream, = cells[1]["outputs"]
        self.assertEqual((stream["name"], "".join(stream["text"])),
                         ("stdout", printed + "\n"))

        with open(os.path.join(self.folder, "executed.html")) as page:
            page = page.read()
        # The page holds the dump's HTML as it is, and not its plain lines
        # as a result; the printed lines are there as text.
        self.assertIn(shown.html(), page)
        self.assertNotIn(html.escape(str(shown)), page)
        self.assertIn(html.escape(printed), page)


if __name__ == "__main__":
    unittest.main()
