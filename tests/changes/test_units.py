# SPDX-License-Identifier: MIT
"""The units under -d and -f without a debugger: the changed runs, the
mark over the colour runs, the marker lines and their columns, the
remembered ranges, the legend's notes, the words and the file checks.
The draw library comes from SCRIBYTE_DRAW_LIBRARY."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["SCRIBYTE_SOURCE"], "python"))
from scribyte import changes, files, layout  # noqa: E402

M = changes.MARK
A, B = "\033[32m", "\033[33m"


class ChangedSpansTest(unittest.TestCase):
    def test_table(self):
        base = bytes(10000)
        def at(*places):
            data = bytearray(base)
            for p in places:
                data[p] = 1
            return bytes(data)
        for new, spans in (
                (base, []),
                (at(0), [(0, 1)]),
                (at(9999), [(9999, 10000)]),
                (at(3, 4, 6), [(3, 5), (6, 7)]),
                (at(4095, 4096), [(4095, 4097)]),   # across a block's end
                (at(8191, 8193), [(8191, 8192), (8193, 8194)])):
            with self.subTest(spans):
                self.assertEqual(changes.changed_spans(base, new), spans)
        self.assertIsNone(changes.changed_spans(None, base))
        # A run across the edge of a block compared at once is one run.
        large = bytes(70000)
        for places, spans in (((65535, 65536), [(65535, 65537)]),
                              ((65536, 69999), [(65536, 65537), (69999, 70000)])):
            with self.subTest(spans):
                data = bytearray(large)
                for p in places:
                    data[p] = 0xFF
                self.assertEqual(changes.changed_spans(large, bytes(data)), spans)


class MarkRunsTest(unittest.TestCase):
    def test_table(self):
        for runs, spans, size, marked in (
                ([(0, A), (4, B)], [(2, 6)], 8,
                 [(0, A), (2, A + M), (4, B + M), (6, B)]),
                # Before the first run: the library's own colour, marked.
                ([(4, B)], [(0, 2)], 8,
                 [(0, changes.DEFAULT_ATTR + M), (2, changes.DEFAULT_ATTR), (4, B)]),
                ([], [(1, 2)], 4, [(0, changes.DEFAULT_ATTR), (1, changes.DEFAULT_ATTR + M),
                                   (2, changes.DEFAULT_ATTR)]),
                # To the end, over a run that starts inside the span.
                ([(0, A), (3, B)], [(2, 8)], 8, [(0, A), (2, A + M), (3, B + M)]),
                # Runs past the end are dropped; no span keeps the runs.
                ([(0, A), (9, B)], [], 8, [(0, A)]),
                ([(0, A), (4, A)], [(4, 5)], 8, [(0, A), (4, A + M), (5, A)])):
            with self.subTest(runs=runs, spans=spans):
                self.assertEqual(changes.mark_runs(runs, spans, size), marked)


class MarkerLineTest(unittest.TestCase):
    def test_columns(self):
        # Under "0x00000000: 00 11 22 33 | .... |" and, past 4 GiB, a
        # label one digit wider, everything one column on.
        self.assertEqual(changes.marker_line(0, 4, [1, 3]),
                         " " * 15 + "^^    ^^" + " " * 4 + "^ ^\n")
        self.assertEqual(changes.marker_line(0x100000000, 4, [0]),
                         " " * 13 + "^^" + " " * 12 + "^\n")

    def test_plain_dump_with_markers(self):
        data = bytes(range(40))
        spans = [(3, 4), (16, 18), (39, 40)]
        drawn = changes.draw(data, 16, (), False, 0x100000000, spans)
        lines = drawn.splitlines()
        self.assertEqual(len(lines), 6)
        rows = layout.render(data, 16, (), False, 0x100000000).splitlines()
        self.assertEqual(lines[0::2], rows)
        for row, marks in zip(lines[0::2], lines[1::2]):
            for column, mark in enumerate(marks):
                if mark == "^":
                    self.assertNotIn(row[column], " |", (row, marks))
        self.assertEqual(lines[1], " " * 22 + "^^" + " " * 42 + "^")
        self.assertEqual(changes.draw(data, 16, (), False, 0, []),
                         layout.render(data, 16, (), False, 0))

    def test_colour_dump_has_no_markers(self):
        drawn = changes.draw(bytes(20), 16, (), True, 0, [(2, 3)])
        self.assertEqual(len(drawn.splitlines()), 2)
        self.assertIn(changes.DEFAULT_ATTR + M, drawn)


class RememberedTest(unittest.TestCase):
    def test_ranges_and_owners(self):
        memory = changes.Remembered()
        self.assertIsNone(memory.swap(1, 0x10, b"ab"))
        self.assertEqual(memory.swap(1, 0x10, b"ac"), b"ab")
        self.assertIsNone(memory.swap(1, 0x10, b"acd"))   # another length
        self.assertEqual(memory.swap(1, 0x10, b"xy"), b"ac")
        self.assertIsNone(memory.swap(2, 0x10, b"xy"))    # another process
        self.assertIsNone(memory.swap(1, 0x10, b"xy"))    # and it forgot
        memory.forget()
        self.assertIsNone(memory.swap(1, 0x10, b"xy"))


def struct_type(members, size):
    return layout.Type(layout.STRUCT, "struct s", size, members)


def scalar(name, size, native=None):
    return layout.Type(layout.SCALAR, name, size, native=native or name)


class FieldNotesTest(unittest.TestCase):
    """Values come from the front end: here their bytes in hexadecimal,
    signed where the native type's name says so."""

    @staticmethod
    def text(native, raw):
        return "%s:%s" % (native, raw.hex())

    @staticmethod
    def signed(native):
        return native.startswith("int")

    def notes(self, type_, old, new, name="s"):
        shape = layout.Layout(type_, name)
        return shape, changes.field_notes(shape, old, new, self.text,
                                          self.signed, False)

    def test_fields_bitfields_and_padding(self):
        type_ = struct_type([
            layout.Member("a", scalar("char", 1), 0),
            layout.Member("lo", scalar("unsigned", 4), 4, 0, 3),
            layout.Member("hi", scalar("int", 4), 4, 3, 5)], 8)
        old = bytes([1, 0, 0, 0, 0b00001010, 0, 0, 0])
        new = bytes([1, 9, 0, 0, 0b11111010, 0, 0, 0])
        shape, notes = self.notes(type_, old, new)
        by_name = {f.name: f.index for f in shape.fields}
        self.assertNotIn(by_name["a"], notes)
        self.assertNotIn(by_name["lo"], notes)   # its 3 bits stayed
        # hi: 5 bits from bit 3, 00001 -> 11111 is 1 -> -1, as an int.
        self.assertEqual(notes[by_name["hi"]],
                         ("changed: int:01000000 -> int:ffffffff", ()))
        self.assertEqual(notes[("padding", 1)], ("changed", ()))
        legend = shape.legend(False, notes)
        self.assertIn("(drawn over) changed: int:01000000 -> int:ffffffff\n",
                      legend)

    def test_elements_named_and_counted(self):
        element = struct_type([layout.Member("v", scalar("char", 1), 0)], 1)
        array = layout.Type(layout.ARRAY, "struct s [12]", 12, element=element,
                            count=12)
        old = bytes(12)
        new = bytes([1] * 10 + [0, 0])
        shape, notes = self.notes(array, old, new, "arr")
        note, below = notes[shape.fields[0].index]
        self.assertEqual(note, "changed in 10 of 12 elements:")
        self.assertEqual(below[:2], ["[0].v: char:00 -> char:01",
                                     "[1].v: char:00 -> char:01"])
        self.assertEqual(len(below), changes.LISTED + 1)
        self.assertEqual(below[-1], "... and 2 more")

    def test_nested_arrays_name_every_index(self):
        point = struct_type([layout.Member("x", scalar("char", 1), 0)], 1)
        inner = layout.Type(layout.ARRAY, "struct p [2]", 2, element=point, count=2)
        outer = struct_type([layout.Member("p", inner, 0)], 2)
        array = layout.Type(layout.ARRAY, "struct s [3]", 6, element=outer, count=3)
        shape, notes = self.notes(array, bytes(6), bytes([0, 0, 0, 5, 0, 0]))
        self.assertEqual(notes[shape.fields[0].index][1],
                         ["[1].p[1].x: char:00 -> char:05"])

    def test_long_values_are_cut(self):
        type_ = struct_type([layout.Member("a", scalar("char [64]", 64), 0)], 64)
        shape = layout.Layout(type_, "s")
        notes = changes.field_notes(shape, bytes(64), bytes([1] * 64),
                                    lambda native, raw: "x " * 100,
                                    self.signed, False)
        old_new = notes[0][0][len("changed: "):].split(" -> ")
        self.assertEqual([len(v) for v in old_new], [changes.VALUE_WIDTH] * 2)
        self.assertTrue(old_new[0].endswith("..."))


    def test_array_elements_found_from_the_changed_bytes(self):
        # struct { char a; (a hole) short b : 4, c : 4; (a hole) struct {
        # char x; } in[2]; } [5], 6 bytes each: changes in the first and last
        # element, at an element's edge, in a later element's hole, and in
        # a bit-field's byte beside its bits.
        inner = struct_type([layout.Member("x", scalar("char", 1), 0)], 1)
        element = struct_type([
            layout.Member("a", scalar("char", 1), 0),
            layout.Member("b", scalar("int", 2), 2, 0, 4),
            layout.Member("c", scalar("int", 2), 2, 4, 4),
            layout.Member("in", layout.Type(layout.ARRAY, "struct i [2]", 2,
                                            element=inner, count=2), 4)], 6)
        array = layout.Type(layout.ARRAY, "struct s [5]", 30, element=element,
                            count=5)
        old = bytes(30)
        for changed, expected in (
                ({}, {}),
                ({29: 1}, {"[i].in[j].x": ["[4].in[1].x"]}),
                ({0: 1, 24: 1}, {"[i].a": ["[0].a", "[4].a"]}),
                ({5: 1, 6: 1}, {"[i].in[j].x": ["[0].in[1].x"], "[i].a": ["[1].a"]}),
                ({13: 1}, {"(padding)@1": True}),
                ({14: 0x10}, {"[i].c": ["[2].c"]}),       # b's bits stayed
                ({i: 1 for i in range(30)},
                 {"[i].a": ["[%d].a" % i for i in range(5)],
                  "[i].in[j].x": ["[%d].in[%d].x" % (i, j) for i in range(5)
                              for j in range(2)][:changes.LISTED],
                  "[i].b": ["[%d].b" % i for i in range(5)],
                  "(padding)@1": True, "(padding)@3": True})):
            with self.subTest(changed):
                new = bytearray(old)
                for at, value in changed.items():
                    new[at] = value
                shape, notes = self.notes(array, old, bytes(new), "")
                by_index = {f.index: f.name for f in shape.fields}
                got = {}
                for key, (note, below) in notes.items():
                    if isinstance(key, tuple):
                        got["(padding)@%d" % key[1]] = note == "changed"
                    else:
                        got[by_index[key]] = [line.split(":")[0]
                                              for line in below
                                              if not line.startswith("...")]
                self.assertEqual(got, expected)
                self.assertEqual(notes, changes.field_notes(
                    shape, old, bytes(new), self.text, self.signed, False,
                    spans=changes.changed_spans(old, bytes(new))))


class PatternTest(unittest.TestCase):
    """The runs of an array of structs as one element's, repeated: drawn
    byte for byte as the runs listed in full, marked changes too."""

    C = "\033[36m"

    def test_runs_listed(self):
        for unit, size, count, runs in (
                ([(0, A), (2, B), (3, A)], 4, 3,    # A goes on into the next
                 [(0, A), (2, B), (3, A), (6, B), (7, A), (10, B), (11, A)]),
                ([(0, A), (2, B)], 4, 2, [(0, A), (2, B), (4, A), (6, B)]),
                ([(0, A)], 4, 3, [(0, A)]),
                ([(0, A), (1, B)], 2, 1, [(0, A), (1, B)])):
            with self.subTest(unit=unit, count=count):
                self.assertEqual(layout.Pattern(unit, size, count).runs(), runs)

    def test_drawn_as_the_runs_in_full(self):
        data = bytes(range(256)) * 4
        for unit, size, count, width, offset, length in (
                ([(0, A), (4, B), (6, layout.PADDING), (8, self.C)], 16, 64, 16,
                 0, 1024),
                ([(0, A), (2, B), (3, A)], 4, 100, 16, 0, 400),
                ([(0, A), (2, B), (3, A)], 4, 100, 7, 0xFFFFFFF0, 400),
                ([(0, A), (5, B)], 6, 50, 8, 0, 297),   # the last one cut
                ([(0, A)], 3, 10, 4, 0, 30),
                ([(0, A), (1, B)], 2, 1, 16, 0, 2)):
            with self.subTest(size=size, width=width, offset=offset):
                pattern = layout.Pattern(unit, size, count)
                piece = data[:length]
                full = layout.render(piece, width, pattern.runs(), True, offset)
                self.assertEqual(layout.render(piece, width, pattern, True,
                                               offset), full)
                self.assertEqual(layout.render(piece, width, pattern, False,
                                               offset),
                                 layout.render(piece, width, (), False, offset))
                for spans in ([], [(0, 1)], [(length - 1, length)],
                              [(size - 1, size + 1), (5 * size, 7 * size + 1)],
                              [(0, length)],
                              [(at, at + 1) for at in range(3, length, 37)]):
                    marked = layout.render(piece, width, changes.mark_runs(
                        pattern.runs(), spans, length), True, offset)
                    self.assertEqual(changes.draw(piece, width, pattern, True,
                                                  offset, spans), marked,
                                     spans)


class CommandWordsTest(unittest.TestCase):
    def test_table(self):
        for words, width, diff, file, operands in (
                (["-d", "obj"], None, True, None, ["obj"]),
                (["-w", "8", "-d", "p", "16"], "8", True, None, ["p", "16"]),
                (["-f", "a.bin@16", "struct", "s[]"], None, False, "a.bin@16",
                 ["struct s[]"]),
                (["obj"], None, False, None, ["obj"])):
            with self.subTest(words):
                got = layout.parse_command(words)
                self.assertEqual((got.width, got.diff, got.file, got.operands),
                                 (width, diff, file, operands))
        for words, message in (
                (["-d", "-f", "x", "int"], "-d marks what changed"),
                (["-f"], "-f needs FILE[@OFFSET] and a TYPE"),
                (["-f", "x"], "-f x needs a TYPE"),
                (["-d"], layout.USAGE),
                (["-q", "x"], "unknown option -q")):
            with self.subTest(words):
                with self.assertRaisesRegex(layout.Error, "^" + re.escape(message)):
                    layout.parse_command(words)
        # Without -d and -f, as the words were read before them.
        self.assertEqual(layout.parse_arguments(["-w", "4", "x"]), ("4", ["x"]))
        with self.assertRaises(layout.Error):
            layout.parse_arguments(["-d", "x"])

    def test_width_fits_the_last_row(self):
        # Each row shows its first byte's offset: 16 bytes from 0xFFFFFFF8
        # are one row labelled with 8 digits, 80 columns wide, though the
        # last byte is past 4 GiB; 17 bytes make a second row of 9 digits.
        for columns, size, offset, width in (
                (80, 16, 0xFFFFFFF8, 16), (80, 17, 0xFFFFFFF8, 8),
                (81, 17, 0xFFFFFFF8, 16), (None, 17, 0xFFFFFFF8, 16),
                (60, 64, 0, 8), (80, 32, 1 << 32, 8)):
            with self.subTest(columns=columns, size=size, offset=offset):
                self.assertEqual(layout.fit_width(columns, size, offset), width)
                if columns:
                    text = layout.render(b"a" * size, width, (), False, offset)
                    self.assertLessEqual(max(map(len, text.splitlines())), columns)

    def test_files_and_types(self):
        for text, split in (("a.bin", ("a.bin", 0)), ("a.bin@16", ("a.bin", 16)),
                            ("a.bin@0x10", ("a.bin", 16)),
                            ("mail@home", ("mail@home", 0)),
                            ("@5", ("@5", 0)),
                            ("x@1@2", ("x@1", 2))):
            with self.subTest(text):
                self.assertEqual(files.split_file(text), split)
        for text, split in (("int", ("int", None)),
                            ("struct  s", ("struct s", None)),
                            ("struct s[]", ("struct s", files.ALL)),
                            ("struct s [ 4 ]", ("struct s", 4)),
                            ("char [0x10]", ("char", 16)),
                            ("int[3][2]", ("int[3]", 2))):
            with self.subTest(text):
                self.assertEqual(files.split_type(text), split)


class ReadTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="scribyte-read-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "f")
        with open(self.path, "wb") as out:
            out.write(bytes(range(10)))

    def test_counts(self):
        for offset, size, count, got in (
                (0, 4, None, (bytes(range(4)), 1, 6)),
                (2, 4, files.ALL, (bytes(range(2, 10)), 2, 0)),   # a whole fit
                (1, 4, files.ALL, (bytes(range(1, 9)), 2, 1)),
                (0, 5, 2, (bytes(range(10)), 2, 0)),
                (10, 0, None, None)):
            with self.subTest(offset=offset, size=size, count=count):
                if got is None:
                    with self.assertRaisesRegex(layout.Error, "has no size"):
                        files.read(self.path, offset, size, count, "t")
                else:
                    self.assertEqual(files.read(self.path, offset, size, count, "t"),
                                     got)
        self.assertEqual(files.leftover(2, 1, 1, 4, "t"),
                         "1 byte left over at offset 9, after 2 whole elements: "
                         "fewer than one t (4 bytes)\n")
        self.assertEqual(files.leftover(2, 0, 2, 4, "t"), "")


if __name__ == "__main__":
    unittest.main()
