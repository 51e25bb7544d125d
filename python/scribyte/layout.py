# SPDX-License-Identifier: MIT
"""What the debugger commands share: an object's fields laid out over its
bytes, their colours, the legend, the command's arguments and the width
that fits a console.

A debugger front end (gdb/scribyte.py, lldb/scribyte_lldb.py) reads a
type through its debugger's API and describes it with Type and Member;
Layout works out everything else from that description alone, so both
debuggers draw the same rows, colours and legend for the same object.

    layout = Layout(describe(value), "obj")
    rows = render(data, width, layout.pattern(), colour=True)
    text = layout.legend(colour=True)
"""

import itertools
import math

import scribyte as _scribyte

INT_MAX = 2**31 - 1

SCALAR, STRUCT, UNION, ARRAY = "scalar", "struct", "union", "array"

# Field colours: the terminal's basic colours in normal and bold, which
# the Linux console shows as its eight dark and eight bright colours.
# Left out: red, the dump's own frame; black and bold black, which a dark
# background hides or shows as the padding's grey; plain white, the
# padding's grey when the terminal has no dim. Dim is kept for padding:
# the Linux console draws every dim colour in one grey. Plain blue comes
# last: on a dark background it is the hardest to read.
PALETTE = (
    "\033[32m", "\033[33m", "\033[36m", "\033[35m",
    "\033[1;32m", "\033[1;33m", "\033[1;36m", "\033[1;35m", "\033[1;34m",
    "\033[1;37m", "\033[34m",
)
PADDING = "\033[2;37m"  # dim grey
RESET = "\033[0m"

INDEXES = "ijklmn"


class Error(Exception):
    """A refusal to show to the user as the debugger's own error."""


class Type:
    """A type as a front end reads it. `kind` is SCALAR, STRUCT, UNION or
    ARRAY; `name` the type as the debugger spells it; `size` its bytes.
    A struct or union has `members`; an array its `element` Type and
    `count`, and `low`, the index of its first element. `native` is the
    debugger's own type object, which the layout only hands on (to turn
    a field's bytes into the value the debugger prints)."""

    __slots__ = ("kind", "name", "size", "members", "element", "count", "low",
                 "native")

    def __init__(self, kind, name, size, members=(), element=None, count=0,
                 low=0, native=None):
        self.native = native
        self.kind = kind
        self.name = name
        self.size = size
        self.members = members
        self.element = element
        self.count = count
        self.low = low


class Member:
    """A member of a struct or union. `offset` counts bytes from the start
    of the struct or union that holds it (for a virtual base, from where
    this object keeps it); a bit-field has `bitsize` bits from bit `bitpos`
    of the byte at `offset`. `name` is "" for an anonymous member; a base
    class has `base` set and is named by its type."""

    __slots__ = ("name", "type", "offset", "bitpos", "bitsize", "base",
                 "virtual")

    def __init__(self, name, type_, offset, bitpos=0, bitsize=0, base=False,
                 virtual=False):
        self.name = name
        self.type = type_
        self.offset = offset
        self.bitpos = bitpos
        self.bitsize = bitsize
        self.base = base
        self.virtual = virtual


class Field:
    """A run of bytes one name covers: a scalar, an array of scalars, a
    pointer, a bit-field. Inside arrays of structs it stands for the same
    member of every element: `offsets` are its first byte in each."""

    __slots__ = ("index", "name", "type_name", "offset", "size", "bitpos",
                 "bitsize", "repeats", "colour", "kept", "type")

    def __init__(self, index, name, type_name, offset, size, bitpos=None,
                 bitsize=0, repeats=(), type_=None):
        self.type = type_         # its Type (a bit-field's: the declared one)
        self.index = index
        self.name = name
        self.type_name = type_name
        self.offset = offset      # in the first element of every array
        self.size = size          # bytes that hold it
        self.bitpos = bitpos      # bit within the byte at offset
        self.bitsize = bitsize
        self.repeats = repeats    # ((count, stride), ...) of the arrays around it
        self.colour = None
        self.kept = 0             # bytes that show it, in every element

    def offsets(self):
        starts = [self.offset]
        for count, stride in self.repeats:
            starts = [s + k * stride for s in starts for k in range(count)]
        return starts


class Group:
    """An array of structs or unions: its elements' fields are listed once."""

    __slots__ = ("name", "type_name", "offset", "count", "stride", "depth")

    def __init__(self, name, type_name, offset, count, stride, depth):
        self.name = name
        self.type_name = type_name
        self.offset = offset
        self.count = count
        self.stride = stride
        self.depth = depth


def _join(path, name):
    if not path or path.endswith("::"):
        return path + name
    return "%s.%s" % (path, name)


def _innermost(type_):
    """The element type under every dimension of an array, and the
    dimensions' counts."""
    counts = []
    while type_.kind == ARRAY:
        counts.append(type_.count)
        type_ = type_.element
    return type_, counts


def _holds_compound(type_):
    return _innermost(type_)[0].kind in (STRUCT, UNION)


class Layout:
    """The fields of an object and the colour of each of its bytes.

    An array of structs or unions (the object, or a member) is laid out
    as its first element: every element shows each field in the same
    colour, and the legend lists them once, named with [i]. Where fields
    overlap (the members of a union, bit-fields in one byte), the one
    with fewer bytes is drawn over the larger, and of two the same size
    the first declared, so every member's extent can be seen.

    Colours: two fields that touch (the last byte of one, the first of
    the next, also from one element of an array to the next) or overlap
    never share a colour while the palette has one to spare; padding is
    grey."""

    def __init__(self, type_, name):
        self.type = type_
        self.name = name
        self.fields = []
        self.groups = []
        self._virtual = {}  # the offset of each virtual base
        unit, counts = _innermost(type_)
        if unit.kind in (STRUCT, UNION):
            self.unit = unit
            self.count = math.prod(counts)
            prefix = _indexes(0, len(counts))
            if counts:
                self.groups.append(Group(prefix, type_.name, 0, self.count,
                                         unit.size, 0))
            self._depth = len(counts)
            self._walk(unit, prefix, 0, ())
        else:
            self.unit = type_
            self.count = 1
            self._depth = 0
            if type_.size > 0:
                self.fields.append(Field(0, name, type_.name, 0, type_.size,
                                         type_=type_))
        self.unit_size = self.unit.size if self.count else 0
        self._paint()
        self._colour()

    # The fields.

    def _walk(self, type_, path, offset, repeats):
        if type_.kind in (STRUCT, UNION):
            for member in type_.members:
                self._member(member, path, offset, repeats)
        elif type_.kind == ARRAY and _holds_compound(type_):
            element, counts = _innermost(type_)
            letters = _indexes(self._depth, len(counts))
            depth = self._depth
            self._depth += len(counts)
            strides = []
            stride = element.size
            for count in reversed(counts):
                strides.append((count, stride))
                stride *= count
            total = math.prod(counts)
            self.groups.append(Group(path + letters, type_.name, offset, total,
                                     element.size, depth))
            if total:
                self._walk(element, path + letters, offset,
                           repeats + tuple(reversed(strides)))
            self._depth = depth
        elif type_.size > 0:
            self.fields.append(Field(len(self.fields), path, type_.name,
                                     offset, type_.size, repeats=repeats,
                                     type_=type_))

    def _member(self, member, path, offset, repeats):
        at = offset + member.offset
        if member.base:
            if member.virtual:
                # One object of a virtual base, whichever path reaches it.
                key = (repeats, member.type.name)
                if key in self._virtual:
                    if self._virtual[key] != at:
                        raise Error("the virtual base %s is at offsets %d and "
                                    "%d: is the object constructed?"
                                    % (member.type.name, self._virtual[key],
                                       at))
                    return
                self._virtual[key] = at
            self._walk(member.type, _join(path, member.type.name + "::"), at,
                       repeats)
        elif member.bitsize:
            first = member.bitpos // 8
            last = (member.bitpos + member.bitsize - 1) // 8
            self.fields.append(Field(
                len(self.fields), _join(path, member.name or "<anonymous>"),
                "%s : %d" % (member.type.name, member.bitsize), at + first,
                last - first + 1, member.bitpos % 8, member.bitsize, repeats,
                member.type))
        elif not member.name and member.type.kind in (STRUCT, UNION):
            # An anonymous struct or union: its members are named as the
            # enclosing object's own, as in C.
            self._walk(member.type, path, at, repeats)
        else:
            self._walk(member.type, _join(path, member.name or "<anonymous>"),
                       at, repeats)

    # The bytes each field keeps, and which fields must differ.

    def _paint(self):
        size = self.unit_size
        shown = [None] * size
        below = {}  # byte: the fields drawn over there, in painting order
        self.conflicts = {field.index: set() for field in self.fields}
        order = sorted(self.fields, key=lambda f: (-f.size, -f.index))
        for field in order:
            for start in field.offsets():
                first, end = max(start, 0), min(start + field.size, size)
                if first >= end:
                    continue
                covered = shown[first:end]
                if any(f is not None for f in covered):
                    for at in range(first, end):
                        if shown[at] is not None:
                            below.setdefault(at, []).append(shown[at])
                shown[first:end] = [field] * (end - first)
        self.shown = shown
        for at, fields in below.items():
            everyone = fields + [shown[at]]
            for a, b in itertools.combinations(everyone, 2):
                if a is not b:
                    self._conflict(a, b)
        runs = [(f, len(list(group))) for f, group in itertools.groupby(shown)]
        for (a, _), (b, _) in zip(runs, runs[1:]):
            if a is not None and b is not None:
                self._conflict(a, b)
        if self.count > 1 and size and shown[0] is not None and \
                shown[-1] is not None and shown[0] is not shown[-1]:
            self._conflict(shown[0], shown[-1])  # one element to the next
        for field, length in runs:
            if field is not None:
                field.kept += length
        self._unit_runs = runs

    def _conflict(self, a, b):
        self.conflicts[a.index].add(b.index)
        self.conflicts[b.index].add(a.index)

    def _colour(self):
        used = {}
        for field in self.fields:
            taken = [self.fields[i].colour for i in self.conflicts[field.index]
                     if self.fields[i].colour is not None]
            free = [c for c in PALETTE if c not in taken]
            if free:  # the one used least so far, so that fields differ
                field.colour = min(free, key=lambda c: used.get(c, 0))
            else:  # more neighbours than colours: the least shared one
                field.colour = min(PALETTE, key=lambda c: (taken.count(c),
                                                           used.get(c, 0)))
            used[field.colour] = used.get(field.colour, 0) + 1

    # What the debugger draws.

    def pattern(self):
        """The colour runs over the whole object, as a Pattern: those of
        one element, for every element."""
        unit = []
        at = 0
        for field, length in self._unit_runs:
            attr = field.colour if field is not None else PADDING
            if not unit or unit[-1][1] != attr:
                unit.append((at, attr))
            at += length
        return Pattern(unit, self.unit_size, self.count)

    def runs(self):
        """The colour runs over the whole object: (offset, attribute)."""
        return self.pattern().runs()

    def holes(self):
        """The padding of the first element, as (offset, length): the
        bytes no field covers, outside the later elements of arrays."""
        later = [(g.offset + g.stride, g.offset + g.count * g.stride)
                 for g in self.groups if g.count > 1]
        holes = []
        at = 0
        for field, length in self._unit_runs:
            if field is None and not any(lo <= at < hi for lo, hi in later):
                holes.append((at, length))
            at += length
        return holes

    def legend(self, colour=True, notes=None):
        """One line a field, in order of offset, padding and arrays among
        them: its colour, name, type, offset and size. `notes` maps a
        field's index, or ("padding", offset) a hole, to more to say of
        it: (text at the end of its line, lines to follow it)."""
        notes = notes or {}
        rows = []
        for group in self.groups:
            rows.append(((group.offset, 0, group.depth), None, group.name,
                         group.type_name, str(group.offset),
                         str(group.count * group.stride),
                         "%d element%s of %d byte%s" % (
                             group.count, "" if group.count == 1 else "s",
                             group.stride, "" if group.stride == 1 else "s"),
                         ()))
        for field in self.fields:
            offset = str(field.offset) if field.bitpos is None \
                else "%d:%d" % (field.offset, field.bitpos)
            size = str(field.size) if not field.bitsize else "%d bit%s" % (
                field.bitsize, "s" if field.bitsize > 1 else "")
            every = field.size * len(field.offsets())
            note = "(drawn over)" if not field.kept else \
                "(partly drawn over)" if field.kept < every else ""
            more, below = notes.get(field.index, ("", ()))
            note = (note + " " + more).strip()
            rows.append(((field.offset, 1, field.index), field.colour,
                         field.name, field.type_name, offset, size, note,
                         below))
        for start, length in self.holes():
            more, below = notes.get(("padding", start), ("", ()))
            rows.append(((start, 1, -1), PADDING, "(padding)", "", str(start),
                         str(length), more, below))
        rows.sort(key=lambda row: row[0])
        name_width = max([len("field")] + [len(row[2]) for row in rows])
        type_width = max([len("type")] + [len(row[3]) for row in rows])
        lines = ["   %-*s  %-*s  %6s  %7s" % (name_width, "field", type_width,
                                              "type", "offset", "size")]
        for _, attr, name, type_name, offset, size, note, below in rows:
            sample = "%s\033[7m  %s" % (attr, RESET) if attr and colour \
                else "  "
            lines.append(("%s %-*s  %-*s  %6s  %7s  %s" % (
                sample, name_width, name, type_width, type_name, offset, size,
                note)).rstrip())
            lines.extend("     " + line for line in below)
        return "\n".join(lines) + "\n"


class Pattern:
    """The colour runs of `count` elements of `size` bytes one after the
    other, each coloured as `unit`, the runs (offset, attribute) of one
    element from its first byte on: what render() draws in colour without
    a list of every run, which an array of many structs would make long.
    Where an element's last attribute goes on into the next, the next
    one's first run is left out, as if the runs were listed in full."""

    __slots__ = ("unit", "size", "count")

    def __init__(self, unit, size, count):
        self.unit = unit
        self.size = size
        self.count = count

    def runs(self, count=None):
        """The runs of the first `count` elements (of all by default), in
        full."""
        count = self.count if count is None else count
        unit = self.unit
        if count <= 1 or not unit:
            return list(unit)
        size = self.size
        first = unit if unit[0][1] != unit[-1][1] else unit[1:]
        return unit + [(k * size + o, a) for k in range(1, count)
                       for o, a in first]


def _letter(depth):
    return INDEXES[depth] if depth < len(INDEXES) else "i%d" % depth


def _indexes(depth, count):
    """The names of `count` array dimensions from `depth` on: [i][j]..."""
    return "".join("[%s]" % _letter(depth + d) for d in range(count))


# The command line, alike in both debuggers.

USAGE = "expected EXPR or ADDRESS LENGTH (quote an expression that holds blanks)"


class Command:
    """The words after `scribyte`, read: `width`, the text of -w's number
    or None; `diff`, whether -d was given; `file`, -f's FILE[@OFFSET] or
    None; `operands`, [EXPR] or [ADDRESS, LENGTH], or with -f [TYPE]."""

    __slots__ = ("width", "diff", "file", "operands")

    def __init__(self, width, diff, file, operands):
        self.width = width
        self.diff = diff
        self.file = file
        self.operands = operands


def parse_command(words):
    words = list(words)
    width = None
    diff = False
    file = None
    while words and words[0].startswith("-") and len(words[0]) > 1 \
            and not words[0][1].isdigit():
        option = words.pop(0)
        if option == "--":
            break
        if option == "-w":
            if not words:
                raise Error("-w needs a number of bytes a row")
            width = words.pop(0)
        elif option == "-d":
            diff = True
        elif option == "-f":
            if not words:
                raise Error("-f needs FILE[@OFFSET] and a TYPE")
            file = words.pop(0)
        else:
            raise Error("unknown option %s (see help scribyte)" % option)
    if file is not None:
        if diff:
            raise Error("-d marks what changed in memory between two stops, "
                        "-f shows a file: give one of them")
        if not words:
            raise Error("-f %s needs a TYPE to show its bytes as" % file)
        # A type may be several words (struct sample[]): all are the TYPE.
        return Command(width, False, file, [" ".join(words)])
    if len(words) not in (1, 2):
        raise Error(USAGE)
    return Command(width, diff, None, words)


def parse_arguments(words):
    """The words after `scribyte` without -d and -f: (the text of -w's
    number or None, the operands: [EXPR] or [ADDRESS, LENGTH])."""
    command = parse_command(words)
    if command.diff or command.file is not None:
        raise Error("unknown option %s (see help scribyte)"
                    % ("-d" if command.diff else "-f"))
    return command.width, command.operands


def check_width(width):
    if width < 1 or width > INT_MAX:
        raise Error("-w %d: the bytes a row must be from 1 to %d"
                    % (width, INT_MAX))
    return width


def check_length(length, what):
    if length < 0:
        raise Error("%s %d is negative" % (what, length))
    if length > INT_MAX:
        raise Error("%s of %d bytes is too large: one dump shows at most %d"
                    % (what, length, INT_MAX))
    return length


def not_whole(what, text, type_name):
    return Error("%s %s is not a whole number (it is a %s)"
                 % (what, text, type_name))


def member_access(text):
    """Splits EXPR "a.b->c" into ("a.b", "->", "c") when it ends in a
    member named after . or ->, outside brackets; else None."""
    text = text.strip()
    while text.startswith("(") and text.endswith(")") and \
            _closing(text, 0) == len(text) - 1:
        text = text[1:-1].strip()
    end = len(text)
    at = end
    while at > 0 and (text[at - 1].isalnum() or text[at - 1] == "_"):
        at -= 1
    name = text[at:end]
    if not name or name[0].isdigit():
        return None
    rest = text[:at].rstrip()
    for arrow in ("->", "."):
        if rest.endswith(arrow):
            base = rest[:-len(arrow)].rstrip()
            if base and not (arrow == "." and base[-1].isdigit()):
                return base, arrow, name
    return None


def _closing(text, start):
    depth = 0
    for at in range(start, len(text)):
        if text[at] == "(":
            depth += 1
        elif text[at] == ")":
            depth -= 1
            if depth == 0:
                return at
    return -1


def bitfield_error(text, base):
    return Error("EXPR %s is a bit-field, which has no bytes of its own: "
                 "dump its struct (scribyte %s)" % (text, base))


def header(text, type_name, size, address):
    return "%s: %s, %d byte%s at 0x%x\n" % (text, type_name, size,
                                            "" if size == 1 else "s", address)


def fit_width(columns, size, offset=0):
    """Bytes a row for a console `columns` wide (None or 0: no limit) to
    show `size` bytes labelled from `offset`: 16, or the widest of 8, 4,
    2, 1 whose lines fit, their offsets as long as the last row's needs
    (each row shows the offset of its first byte), as the tool fits."""
    if not columns or columns <= 0:
        return 16
    return _scribyte.fit_width(columns, size, offset)


def render(data, width, runs, colour, offset=0):
    """The lines of the dump, as text. `runs` is a list of (offset,
    attribute) or a Pattern; without colour they show nothing and are
    left out."""
    if not data:
        return ""
    try:
        if not colour:
            drawn = _scribyte.render(data, width, (), form="lines",
                                     color=False, offset=offset)
        elif isinstance(runs, Pattern):
            drawn = _scribyte._render_repeated(data, width, runs.unit,
                                               runs.size, runs.count,
                                               offset=offset)
        else:
            drawn = _scribyte.render(data, width, runs, form="lines",
                                     color=True, offset=offset)
    except (OSError, ValueError, TypeError, OverflowError) as error:
        raise Error(str(error))
    return drawn.decode("utf-8", "replace")
