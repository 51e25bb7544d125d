# SPDX-License-Identifier: MIT
"""The layout engine (libscribyte-layout.so.1, through ctypes) against
the Python Layout of scribyte.layout, on programs built by gcc and by
clang: the same legend, in colour and without, and the same runs, for a
table of types read from the program's DWARF and from its header.

Environment: SCRIBYTE_LAYOUT_LIBRARY (the library), SCRIBYTE_PYTHON (the
python/ folder), SCRIBYTE_DRAW_LIBRARY, GDB; SCRIBYTE_STRICT_TESTS=1
turns a missing compiler into a failure."""

import ctypes
import json
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STRICT = os.environ.get("SCRIBYTE_STRICT_TESTS") == "1"

C_TYPES = [
    "struct point", "union word", "struct sample", "struct crowd",
    "struct flags", "struct grid", "struct deep", "struct packed",
    "struct anon", "struct paint", "enum color", "struct node",
    "struct matrix", "pair_t", "struct wrap", "struct sample[3]",
    "struct point[2]", "struct wrap[2]", "int", "unsigned char",
]
# Flexible and zero-length arrays: the engine adds a field of 0 bytes at
# their offset, which the Python Layout leaves out.
C_ZERO = {"struct message": ("data", "char []", "6"),
          "struct zero": ("items", "int [0]", "4")}
CXX_TYPES = [
    "Base", "geo::Vec", "geo::Shape", "geo::inner::Tag", "Multi", "Derived",
    "Counter", "Device", "Mode", "Device[2]",
]


class Run(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_size_t), ("attr", ctypes.c_char_p)]


class HeaderOptions(ctypes.Structure):
    _fields_ = [("include_dirs", ctypes.POINTER(ctypes.c_char_p)),
                ("n_include_dirs", ctypes.c_size_t),
                ("defines", ctypes.POINTER(ctypes.c_char_p)),
                ("n_defines", ctypes.c_size_t),
                ("standard", ctypes.c_char_p),
                ("language", ctypes.c_int),
                ("compiler", ctypes.c_char_p)]


class Engine:
    def __init__(self, path):
        lib = ctypes.CDLL(path)
        vp, cp, sz, u64 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint64
        lib.scribyte_type_from_dwarf.restype = vp
        lib.scribyte_type_from_dwarf.argtypes = [cp, cp, cp, sz]
        lib.scribyte_type_from_header.restype = vp
        lib.scribyte_type_from_header.argtypes = [cp, cp, ctypes.POINTER(HeaderOptions), cp, sz]
        lib.scribyte_type_count.restype = u64
        lib.scribyte_type_count.argtypes = [vp]
        lib.scribyte_type_free.argtypes = [vp]
        lib.scribyte_layout_new.restype = vp
        lib.scribyte_layout_new.argtypes = [vp, u64, cp, cp, sz]
        lib.scribyte_layout_free.argtypes = [vp]
        lib.scribyte_layout_legend.restype = sz
        lib.scribyte_layout_legend.argtypes = [vp, ctypes.c_uint, cp, sz]
        lib.scribyte_layout_window.restype = sz
        lib.scribyte_layout_window.argtypes = [vp, u64, u64, ctypes.POINTER(Run), sz]
        lib.scribyte_layout_unit_size.restype = u64
        lib.scribyte_layout_unit_size.argtypes = [vp]
        lib.scribyte_layout_count.restype = u64
        lib.scribyte_layout_count.argtypes = [vp]
        self.lib = lib

    def _finish(self, type_, error, name):
        if not type_:
            raise LookupError(error.value.decode())
        try:
            count = self.lib.scribyte_type_count(type_)
            layout = self.lib.scribyte_layout_new(type_, count, name.encode(), error,
                                                  len(error))
            if not layout:
                raise LookupError(error.value.decode())
        finally:
            self.lib.scribyte_type_free(type_)
        try:
            out = {}
            for key, flags in (("plain", 0), ("colour", 1)):
                size = self.lib.scribyte_layout_legend(layout, flags, None, 0)
                text = ctypes.create_string_buffer(size + 1)
                self.lib.scribyte_layout_legend(layout, flags, text, size + 1)
                out[key] = text.value.decode()
            total = (self.lib.scribyte_layout_unit_size(layout) *
                     self.lib.scribyte_layout_count(layout))
            n = self.lib.scribyte_layout_window(layout, 0, total, None, 0)
            runs = (Run * max(n, 1))()
            self.lib.scribyte_layout_window(layout, 0, total, runs, n)
            out["runs"] = [[runs[i].offset, runs[i].attr.decode()] for i in range(n)]
            out["size"] = total
            return out
        finally:
            self.lib.scribyte_layout_free(layout)

    def dwarf(self, program, type_text):
        error = ctypes.create_string_buffer(4096)
        found = self.lib.scribyte_type_from_dwarf(program.encode(), type_text.encode(),
                                                  error, len(error))
        return self._finish(found, error, type_text)

    def header(self, header, type_text, compiler=None, include=(), defines=(),
               standard=None, language=0):
        error = ctypes.create_string_buffer(16384)
        options = HeaderOptions()
        dirs = (ctypes.c_char_p * max(len(include), 1))(*[d.encode() for d in include])
        defs = (ctypes.c_char_p * max(len(defines), 1))(*[d.encode() for d in defines])
        options.include_dirs, options.n_include_dirs = dirs, len(include)
        options.defines, options.n_defines = defs, len(defines)
        options.standard = standard.encode() if standard else None
        options.language = language
        options.compiler = compiler.encode() if compiler else None
        found = self.lib.scribyte_type_from_header(header.encode(), type_text.encode(),
                                                   ctypes.byref(options), error, len(error))
        return self._finish(found, error, type_text)


def need(program):
    path = shutil.which(program)
    if path is None:
        if STRICT:
            raise AssertionError("%s is not installed (scripts/deps.sh installs it)" % program)
        raise unittest.SkipTest("%s is not installed" % program)
    return path


def without_zero_lines(text):
    return "".join(line for line in text.splitlines(True)
                   if not line.rstrip("\n").endswith("  0"))


class Fixtures:
    """The fixture programs, built once per compiler into a folder that
    goes at the end."""
    folder = None
    built = {}

    @classmethod
    def program(cls, compiler, source):
        key = (compiler, source)
        if key not in cls.built:
            if cls.folder is None:
                cls.folder = tempfile.TemporaryDirectory(prefix="layout-test-")
            out = os.path.join(cls.folder.name, "%s-%s" % (
                os.path.basename(compiler), os.path.splitext(source)[0]))
            subprocess.run([compiler, "-g", "-O0", "-o", out, os.path.join(HERE, source)],
                           check=True)
            cls.built[key] = out
        return cls.built[key]


ENGINE = Engine(os.environ["SCRIBYTE_LAYOUT_LIBRARY"])


def gdb_reference(program, types):
    with tempfile.TemporaryDirectory(prefix="layout-gdb-") as folder:
        names = os.path.join(folder, "types")
        out = os.path.join(folder, "out.json")
        with open(names, "w") as f:
            f.write("\n".join(types) + "\n")
        env = dict(os.environ, LAYOUT_TYPES=names, LAYOUT_OUT=out)
        done = subprocess.run([os.environ.get("GDB", "gdb"), "-nx", "-batch", "-ex",
                               "source %s" % os.path.join(HERE, "gdb_reference.py"),
                               program], env=env, capture_output=True, text=True)
        if not os.path.exists(out):
            raise AssertionError("gdb failed: %s" % done.stderr)
        with open(out) as f:
            return {entry["type"]: entry for entry in json.load(f)}


class SameAsPythonLayout(unittest.TestCase):
    """The engine's legend and runs are the Python Layout's, type by type,
    for the program's DWARF read by the engine and by gdb."""

    def check(self, compiler, source, types, zero=None):
        program = Fixtures.program(need(compiler), source)
        zero = zero or {}
        reference = gdb_reference(program, list(types) + list(zero))
        for text in list(types) + list(zero):
            with self.subTest(compiler=compiler, type=text):
                mine = ENGINE.dwarf(program, text)
                theirs = reference[text]
                self.assertEqual(mine["size"], theirs["size"])
                self.assertEqual(mine["runs"], theirs["runs"])
                if text in zero:
                    name, type_name, offset = zero[text]
                    lines = [line.split() for line in mine["plain"].splitlines()]
                    self.assertIn([name] + type_name.split() + [offset, "0"], lines)
                    for key in ("plain", "colour"):
                        self.assertEqual(without_zero_lines(mine[key]), theirs[key])
                else:
                    self.assertEqual(mine["plain"], theirs["plain"])
                    self.assertEqual(mine["colour"], theirs["colour"])

    def test_c_gcc(self):
        self.check("gcc", "types.c", C_TYPES, C_ZERO)

    def test_c_clang(self):
        self.check("clang", "types.c", C_TYPES, C_ZERO)

    def test_cxx_gcc(self):
        self.check("g++", "classes.cpp", CXX_TYPES)

    def test_cxx_clang(self):
        self.check("clang++", "classes.cpp", CXX_TYPES)


class HeaderSameAsProgram(unittest.TestCase):
    """A header compiled by the engine gives the layout that the program
    built from it carries, for each compiler."""

    def check(self, compiler, source, header, types):
        program = Fixtures.program(need(compiler), source)
        for text in types:
            with self.subTest(compiler=compiler, type=text):
                self.assertEqual(ENGINE.header(os.path.join(HERE, header), text,
                                               compiler=compiler),
                                 ENGINE.dwarf(program, text))

    def test_c_gcc(self):
        self.check("gcc", "types.c", "types.h", C_TYPES + list(C_ZERO))

    def test_c_clang(self):
        self.check("clang", "types.c", "types.h", C_TYPES + list(C_ZERO))

    def test_cxx_gcc(self):
        self.check("g++", "classes.cpp", "classes.hpp", CXX_TYPES)

    def test_cxx_clang(self):
        self.check("clang++", "classes.cpp", "classes.hpp", CXX_TYPES)


if __name__ == "__main__":
    unittest.main()
