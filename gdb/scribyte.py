"""The gdb command `scribyte`: an object's bytes as a coloured hex dump,
every field of a struct, union or class in a colour of its own.

Load it with `source /path/to/gdb/scribyte.py` (in ~/.gdbinit, for
instance). The dump is drawn by libscribyte through the scribyte Python
module, found in ../python beside this file (the source tree and an
install prefix's share/scribyte/ are laid out alike), else on sys.path.
"""

import os
import sys

import gdb

_here = os.path.dirname(os.path.abspath(__file__))
_modules = os.path.join(os.path.dirname(_here), "python")
if os.path.isdir(os.path.join(_modules, "scribyte")) and _modules not in sys.path:
    sys.path.insert(0, _modules)

try:
    import scribyte as _scribyte
except ImportError as _error:
    _scribyte = None
    _import_error = "%s (looked in %s and on sys.path)" % (_error, _modules)

INT_MAX = 2**31 - 1

# Clearly different colours: not the red of the dump's frame, nor a white
# or grey that padding could be taken for.
PALETTE = [
    "\033[32m", "\033[33m", "\033[36m", "\033[35m", "\033[1;34m",
    "\033[1;32m", "\033[1;33m", "\033[1;36m", "\033[1;35m",
]
PADDING = "\033[2;37m"  # dim grey
RESET = "\033[0m"


class Field:
    """A run of bytes that one name covers: a scalar, an array of
    scalars, a pointer, a bit-field."""

    def __init__(self, name, type_name, offset, size, bitpos=None, bitsize=0):
        self.name = name
        self.type_name = type_name
        self.offset = offset        # bytes from the start of the object
        self.size = size            # bytes that hold the field
        self.bitpos = bitpos        # bit within the byte at offset, for bit-fields
        self.bitsize = bitsize
        self.colour = None


def _join(name, member):
    return name + member if not name or name.endswith("::") \
        else "%s.%s" % (name, member)


def _compound(walk, type_, value, name, offset):
    """The members of a struct, union or class, named from `name` on."""
    for field in type_.fields():
        if not hasattr(field, "bitpos"):
            continue  # a static member: not in the object's bytes
        if field.is_base_class and field.bitpos is None:
            # A virtual base: where it is, only the object itself says.
            if value is None:
                continue
            base = value[field]
            walk(field.type, base, _join(name, "%s::" % field.name),
                 int(base.address) - walk.origin)
            continue
        at = offset + field.bitpos // 8
        member = value[field] if value is not None else None
        if field.is_base_class:
            walk(field.type, member, _join(name, "%s::" % field.name), at)
        elif field.bitsize:
            first = field.bitpos // 8
            last = (field.bitpos + field.bitsize - 1) // 8
            walk.fields.append(Field(_join(name, field.name or "<anonymous>"),
                                     "%s : %d" % (field.type, field.bitsize),
                                     offset + first, last - first + 1,
                                     field.bitpos % 8, field.bitsize))
        elif not field.name and _code(field.type) in _COMPOUND:
            # An anonymous struct or union: its members are named as the
            # enclosing object's own, as in C.
            walk(field.type, member, name, at)
        else:
            walk(field.type, member, _join(name, field.name or "<anonymous>"),
                 at)


def _array(walk, type_, value, name, offset):
    element = type_.target()
    size = element.strip_typedefs().sizeof
    count = type_.sizeof // size if size else 0
    low = type_.range()[0] if count else 0
    for index in range(count):
        walk(element, value[low + index] if value is not None else None,
             "%s[%d]" % (name, low + index), offset + index * size)


def _code(type_):
    return type_.strip_typedefs().code


def _holds_compound(type_):
    type_ = type_.strip_typedefs()
    while type_.code == gdb.TYPE_CODE_ARRAY:
        type_ = type_.target().strip_typedefs()
    return type_.code in _COMPOUND


_COMPOUND = (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION)


class _Walk:
    """Collects the fields of one object, in declaration order. Types are
    looked at with their typedefs stripped, and dispatched on their code;
    every other type is one field."""

    def __init__(self, value):
        self.fields = []
        self.origin = int(value.address) if value is not None else 0

    def __call__(self, type_, value, name, offset):
        stripped = type_.strip_typedefs()
        walk = _BY_CODE.get(stripped.code)
        if walk is _array and not _holds_compound(stripped):
            walk = None  # an array of scalars is one field
        if walk is not None:
            walk(self, stripped, value, name, offset)
        elif stripped.sizeof > 0:
            self.fields.append(Field(name, _short(str(type_)), offset,
                                     stripped.sizeof))


_BY_CODE = {
    gdb.TYPE_CODE_STRUCT: _compound,
    gdb.TYPE_CODE_UNION: _compound,
    gdb.TYPE_CODE_ARRAY: _array,
}


def _short(type_name, most=40):
    """Type names of templates run long: their end says the most."""
    return type_name if len(type_name) <= most \
        else "..." + type_name[-(most - 3):]


def layout(type_, name, value=None):
    """The fields of an object of `type_` and the colour of each byte: the
    fields in declaration order, and a list with the field (or None, for
    padding) that each byte shows. Where fields overlap (the members of a
    union, bit-fields in one byte), the one with fewer bytes is drawn over
    the larger, and of two the same size the first declared, so every
    member's extent can be seen. `value`, the object itself, tells where
    its virtual base classes are."""
    stripped = type_.strip_typedefs()
    walk = _Walk(value)
    walk(type_, value, "" if _holds_compound(stripped) else name, 0)
    fields = walk.fields
    size = stripped.sizeof
    shown = [None] * size
    colours = 0
    for index, field in enumerate(fields):
        before = fields[index - 1] if index else None
        if field.bitsize and before is not None and before.bitsize and \
                field.offset < before.offset + before.size:
            # Bit-fields that share a byte cannot have colours of their own
            # there: they share one.
            field.colour = before.colour
        else:
            field.colour = PALETTE[colours % len(PALETTE)]
            colours += 1
    order = sorted(range(len(fields)), key=lambda i: (-fields[i].size, -i))
    for index in order:
        field = fields[index]
        for offset in range(max(field.offset, 0),
                            min(field.offset + field.size, size)):
            shown[offset] = field
    return fields, shown


def _runs(shown):
    runs = []
    current = False
    for offset, field in enumerate(shown):
        colour = field.colour if field is not None else PADDING
        if colour != current:
            runs.append((offset, colour))
            current = colour
    return runs


def _holes(shown):
    holes = []
    start = None
    for offset, field in enumerate(shown + [False]):
        if field is None and start is None:
            start = offset
        elif field is not None and start is not None:
            holes.append((start, offset - start))
            start = None
    return holes


def legend(fields, shown):
    """One line per field, in order of offset, padding among them."""
    def seen(field):
        return any(shown[at] is not None and shown[at].colour == field.colour
                   for at in range(field.offset, field.offset + field.size))
    rows = []
    for field in fields:
        offset = str(field.offset) if field.bitpos is None \
            else "%d:%d" % (field.offset, field.bitpos)
        size = str(field.size) if not field.bitsize \
            else "%d bit%s" % (field.bitsize, "s" if field.bitsize > 1 else "")
        note = "" if seen(field) else "(drawn over)"
        rows.append((field.offset, field.colour, field.name, field.type_name,
                     offset, size, note))
    for start, length in _holes(shown):
        rows.append((start, PADDING, "(padding)", "", str(start), str(length), ""))
    rows.sort(key=lambda row: row[0])
    width_name = max([len("field")] + [len(row[2]) for row in rows])
    width_type = max([len("type")] + [len(row[3]) for row in rows])
    lines = ["   %-*s  %-*s  %6s  %7s" % (width_name, "field", width_type, "type",
                                         "offset", "size")]
    for _, colour, name, type_name, offset, size, note in rows:
        sample = "%s\033[7m  %s" % (colour, RESET)
        lines.append(("%s %-*s  %-*s  %6s  %7s  %s" % (
            sample, width_name, name, width_type, type_name, offset, size,
            note)).rstrip())
    return "\n".join(lines) + "\n"


def _evaluate(text, what):
    try:
        return gdb.parse_and_eval(text)
    except gdb.error as error:
        raise gdb.GdbError("scribyte: %s %s: %s" % (what, text, error))


def _integer(text, what):
    value = _evaluate(text, what)
    try:
        return int(value)
    except (gdb.error, TypeError, ValueError) as error:
        raise gdb.GdbError("scribyte: %s %s is not a number (%s)"
                           % (what, text, value.type))


def _address(text):
    """ADDRESS as gdb's x takes it: a pointer or number, an array (its
    first byte), a function."""
    value = _evaluate(text, "ADDRESS")
    code = _code(value.type)
    if code in (gdb.TYPE_CODE_ARRAY, gdb.TYPE_CODE_FUNC):
        if value.address is None:
            raise gdb.GdbError("scribyte: ADDRESS %s is not in memory" % text)
        return int(value.address)
    if code in (gdb.TYPE_CODE_PTR, gdb.TYPE_CODE_INT, gdb.TYPE_CODE_ENUM,
                gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL):
        return int(value) & ((1 << 64) - 1)
    raise gdb.GdbError("scribyte: ADDRESS %s is a %s, not an address"
                       % (text, value.type))


def _check_length(length, what):
    if length > INT_MAX:
        raise gdb.GdbError("scribyte: %s of %d bytes is too large: one dump "
                           "shows at most %d" % (what, length, INT_MAX))
    limit = gdb.parameter("max-value-size")  # None or -1: unlimited
    if limit is not None and limit >= 0 and length > limit:
        raise gdb.GdbError("scribyte: %s of %d bytes is too large: more than "
                           "max-value-size (%d); `set max-value-size` allows "
                           "more" % (what, length, limit))


def _read(address, length):
    try:
        return bytes(gdb.selected_inferior().read_memory(address, length))
    except gdb.MemoryError:
        raise gdb.GdbError("scribyte: cannot read %d bytes at 0x%x"
                           % (length, address))


def _write(text):
    """Straight to gdb's terminal after what gdb has buffered: the pager
    would count the dump's cursor moves as text and break its rows."""
    gdb.flush()
    data = text if isinstance(text, bytes) else text.encode("utf-8")
    try:
        while data:
            written = os.write(1, data)
            data = data[written:]
    except OSError as error:
        raise gdb.GdbError("scribyte: cannot write to the terminal: %s"
                           % error.strerror)


class ScribyteCommand(gdb.Command):
    """Show memory as a coloured hex dump, each field in its own colour.

Usage: scribyte [-w N] EXPR
       scribyte [-w N] ADDRESS LENGTH

With one argument, shows the bytes of the object EXPR names (its address
and sizeof). Every field of a struct, union or class gets a colour of its
own, nested members and the elements of arrays of structs too (named
outer.inner and array[i]); a bit-field colours the bytes that hold it,
and padding, which no field covers, is dim grey. Where members overlap,
as in a union, the smaller is drawn over the larger. A legend follows:
each field's colour, name, type, offset and size.

With two arguments, shows LENGTH bytes from ADDRESS in the default
colours. Both are expressions; an array names its first byte, as with x.
Quote an expression that holds blanks: scribyte "p + 1" 16.

-w N sets the bytes per row (default 16). Objects larger than
max-value-size are refused, as gdb refuses to print them.
"""

    def __init__(self):
        super().__init__("scribyte", gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)

    def invoke(self, argument, from_tty):
        self.dont_repeat()
        words = gdb.string_to_argv(argument)
        width = 16
        while words and words[0].startswith("-") and len(words[0]) > 1 \
                and not words[0][1].isdigit():
            option = words.pop(0)
            if option == "--":
                break
            if option != "-w":
                raise gdb.GdbError("scribyte: unknown option %s (see help "
                                   "scribyte)" % option)
            if not words:
                raise gdb.GdbError("scribyte: -w needs a number of bytes a row")
            width = _integer(words.pop(0), "-w")
            if width < 1 or width > INT_MAX:
                raise gdb.GdbError("scribyte: -w %d: the bytes a row must be "
                                   "from 1 to %d" % (width, INT_MAX))
        if len(words) not in (1, 2):
            raise gdb.GdbError("scribyte: expected EXPR or ADDRESS LENGTH "
                               "(quote an expression that holds blanks)")
        if _scribyte is None:
            raise gdb.GdbError("scribyte: cannot import the scribyte Python "
                               "module: %s" % _import_error)
        if gdb.selected_thread() is None:
            raise gdb.GdbError("scribyte: no process (start the program, "
                               "attach to one or load a core file)")
        if len(words) == 1:
            self.show_object(words[0], width)
        else:
            self.show_memory(words[0], words[1], width)

    def show_object(self, text, width):
        value = _evaluate(text, "EXPR")
        if _code(value.type) in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            value = value.referenced_value()  # the object, as print shows it
        if value.address is None:
            raise gdb.GdbError("scribyte: EXPR %s has no address: it is not "
                               "an object in memory" % text)
        type_ = value.type
        size = type_.strip_typedefs().sizeof
        _check_length(size, "EXPR %s" % text)
        address = int(value.address)
        data = _read(address, size)
        fields, shown = layout(type_, text, value)
        drawn = self.render(data, width, _runs(shown))
        head = "%s: %s, %d byte%s at 0x%x\n" % (text, type_, size,
                                                "" if size == 1 else "s",
                                                address)
        _write(head.encode("utf-8") + drawn + legend(fields, shown).encode("utf-8"))

    def show_memory(self, address_text, length_text, width):
        address = _address(address_text)
        length = _integer(length_text, "LENGTH")
        if length < 0:
            raise gdb.GdbError("scribyte: LENGTH %d is negative" % length)
        _check_length(length, "LENGTH")
        data = _read(address, length)
        _write(self.render(data, width, ()))

    @staticmethod
    def render(data, width, runs):
        if not data:
            return b""
        try:
            return _scribyte.render(data, width, runs) + b"\n"
        except OSError as error:
            raise gdb.GdbError("scribyte: %s" % error)


ScribyteCommand()
