# SPDX-License-Identifier: MIT
"""The gdb command `scribyte`: an object's bytes as a coloured hex dump,
every field of a struct, union or class in a colour of its own.

Load it with `source /path/to/gdb/scribyte.py` (in ~/.gdbinit, for
instance). The layout, the colours and the legend come from the scribyte
Python module (scribyte.layout, shared with the LLDB command), found in
../python beside this file in the source tree, in the site folder that
share/scribyte/python-site names in an install, else on sys.path. This file only
reads types and memory through gdb and writes through gdb.write, so the
rows go wherever gdb's own output goes: the pager, `set logging`, the
TUI, an MI console stream.
"""

import os
import sys

import gdb

# The folder of the file itself, also when loaded through a symbolic link
# (as /etc/gdb/gdbinit.d/ is used). Beside it, ../python in the source
# tree; in an install, the site folder that share/scribyte/python-site names.
_here = os.path.dirname(os.path.realpath(__file__))
_modules = os.path.join(os.path.dirname(_here), "python")
try:
    with open(os.path.join(os.path.dirname(_here), "python-site")) as _site:
        _modules = os.path.normpath(os.path.join(os.path.dirname(_here),
                                                 _site.read().strip()))
except OSError:
    pass
if os.path.isdir(os.path.join(_modules, "scribyte")) and _modules not in sys.path:
    sys.path.insert(0, _modules)

try:
    from scribyte import layout as _layout
    from scribyte import changes as _changes
    from scribyte import files as _files
except ImportError as _error:
    _layout = None
    _import_error = "%s (looked in %s and on sys.path)" % (_error, _modules)

_COMPOUND = (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION)
_WHOLE = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_CHAR,
          gdb.TYPE_CODE_BOOL)
_REFERENCE = (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)


class _Fail(Exception):
    pass


def _error(message):
    return gdb.GdbError("scribyte: " + message)


def _describe(type_, value, bounds):
    """The layout module's Type for a gdb.Type. `value` is the object
    itself, or None where it is not needed; it tells where virtual base
    classes are. `bounds` are the first and the end address of the
    object being dumped."""
    stripped = type_.strip_typedefs()
    code = stripped.code
    name = str(type_)
    if code in _COMPOUND:
        members = []
        for field in stripped.fields():
            if not hasattr(field, "bitpos"):
                continue  # a static member: not in the object's bytes
            if field.is_base_class and field.bitpos is None:
                members.append(_virtual_base(field, value, bounds))
                continue
            member = None
            if value is not None and _holds_virtual(field.type):
                member = value[field]
            members.append(_layout.Member(
                field.name or "", _describe(field.type, member, bounds),
                field.bitpos // 8, field.bitpos % 8, field.bitsize,
                field.is_base_class))
        kind = _layout.STRUCT if code == gdb.TYPE_CODE_STRUCT else _layout.UNION
        return _layout.Type(kind, name, stripped.sizeof, members,
                            native=type_)
    if code == gdb.TYPE_CODE_ARRAY and stripped.sizeof:
        element_type = stripped.target()
        size = element_type.strip_typedefs().sizeof
        count = stripped.sizeof // size if size else 0
        low = stripped.range()[0] if count else 0
        element = None
        if count and value is not None and _holds_virtual(element_type):
            element = value[low]
        return _layout.Type(_layout.ARRAY, name, stripped.sizeof,
                            element=_describe(element_type, element, bounds),
                            count=count, low=low, native=type_)
    return _layout.Type(_layout.SCALAR, name, stripped.sizeof, native=type_)


def _virtual_base(field, value, bounds):
    """A virtual base, where this object keeps it: its vtable says, so a
    vtable not set up yet (before the constructor ran, in freed memory)
    names a place outside the object, or none that can be read."""
    where = "the virtual base %s" % field.type
    if value is None:
        raise _Fail("%s cannot be found without the object" % where)
    try:
        base = value[field]
        address = int(base.address)
    except (gdb.MemoryError, gdb.error) as error:
        raise _Fail("%s cannot be found (%s): is the object constructed?"
                    % (where, error))
    origin, end = bounds
    base_size = field.type.strip_typedefs().sizeof
    if address < origin or address + base_size > end:
        raise _Fail("%s would be at 0x%x, outside the object's bytes "
                    "(0x%x to 0x%x): is the object constructed?"
                    % (where, address, origin, end))
    return _layout.Member("", _describe(field.type, base, bounds),
                          address - int(value.address), base=True,
                          virtual=True)


def _holds_virtual(type_):
    """Whether a type has a virtual base somewhere inside, so that its
    layout depends on the object."""
    stripped = type_.strip_typedefs()
    while stripped.code == gdb.TYPE_CODE_ARRAY:
        stripped = stripped.target().strip_typedefs()
    if stripped.code not in _COMPOUND:
        return False
    for field in stripped.fields():
        if not hasattr(field, "bitpos"):
            continue
        if field.is_base_class and field.bitpos is None:
            return True
        if _holds_virtual(field.type):
            return True
    return False


def _evaluate(text, what):
    try:
        return gdb.parse_and_eval(text)
    except gdb.error as error:
        raise _error("%s %s: %s" % (what, text, error))


def _whole(text, what):
    value = _evaluate(text, what)
    if _code(value.type) in _REFERENCE:
        value = value.referenced_value()
    if _code(value.type) not in _WHOLE:
        raise _error(str(_layout.not_whole(what, text, value.type)))
    return int(value)


def _code(type_):
    return type_.strip_typedefs().code


def _address(text):
    """ADDRESS as gdb's x takes it: a pointer or number, an array (its
    first byte), a function."""
    value = _evaluate(text, "ADDRESS")
    code = _code(value.type)
    if code in (gdb.TYPE_CODE_ARRAY, gdb.TYPE_CODE_FUNC):
        if value.address is None:
            raise _error("ADDRESS %s is not in memory" % text)
        return int(value.address)
    if code in (gdb.TYPE_CODE_PTR,) + _WHOLE:
        return int(value) & ((1 << 64) - 1)
    raise _error("ADDRESS %s is a %s, not an address" % (text, value.type))


def _check_size(length, what):
    try:
        _layout.check_length(length, what)
    except _layout.Error as error:
        raise _error(str(error))
    limit = gdb.parameter("max-value-size")  # None or -1: unlimited
    if limit is not None and limit >= 0 and length > limit:
        raise _error("%s of %d bytes is too large: more than max-value-size "
                     "(%d); `set max-value-size` allows more"
                     % (what, length, limit))


def _read(address, length):
    if not length:
        return b""
    try:
        return bytes(gdb.selected_inferior().read_memory(address, length))
    except gdb.MemoryError:
        raise _error("cannot read %d bytes at 0x%x" % (length, address))


def _under_mi():
    """Whether gdb talks MI: its console output is then a stream of MI
    records, never a terminal, whatever its file descriptors are."""
    try:
        with open("/proc/self/cmdline", "rb") as cmdline:
            words = cmdline.read().decode("utf-8", "replace").split("\0")
    except OSError:
        return False
    for index, word in enumerate(words):
        for option in ("--interpreter", "-interpreter", "-i"):
            if word == option and index + 1 < len(words):
                if words[index + 1].startswith("mi"):
                    return True
            elif word.startswith(option + "="):
                if word[len(option) + 1:].startswith("mi"):
                    return True
    return False


def _colour():
    """Whether to draw in colour, as `set scribyte color` says: with auto,
    as gdb styles its own output (`set style enabled`, on a terminal that
    is not dumb, and never in MI records); always, on whatever the output
    is, MI console records and logs too; never, on none."""
    when = _colour_setting.value
    if when != "auto":
        return when == "always"
    if not gdb.parameter("style enabled") or _under_mi():
        return False
    term = os.environ.get("TERM")
    return bool(term) and term != "dumb" and os.isatty(1)


_COLOUR_MEANS = {
    "auto": "as gdb styles its own output (set style enabled, on a "
            "terminal, not under MI)",
    "always": "on every console, MI records and logs too",
    "never": "on no console",
}


class _SettingsPrefix(gdb.Command):
    """Settings of the scribyte command."""

    def __init__(self, verb):
        super().__init__(verb + " scribyte", gdb.COMMAND_DATA,
                         gdb.COMPLETE_NONE, True)
        self.verb = verb

    def invoke(self, argument, from_tty):
        if argument.strip():
            # What gdb says of a word that names no setting, rather than
            # taking `set scribyte colour always` as done.
            raise gdb.GdbError('Undefined %s scribyte command: "%s".  Try '
                               '"help %s scribyte".'
                               % (self.verb, argument.strip(), self.verb))
        if self.verb == "show":
            gdb.write(_colour_setting.get_show_string(_colour_setting.value)
                      + "\n")
        else:
            gdb.execute("help set scribyte", from_tty)


class _ColourSetting(gdb.Parameter):
    """auto (the default) colours where gdb styles its own output: with
set style enabled on, on a terminal that is not dumb, never under MI.
always colours on whatever the output is: a front end that shows SGR
colour in its console under MI asks for it (VS Code's debug console
shows it); set logging then writes the escape sequences to its file too.
never draws no colour anywhere; -d then marks the changed bytes with
lines of ^, as it does without colour."""

    set_doc = "Set when the scribyte command draws in colour."
    show_doc = "Show when the scribyte command draws in colour."

    def __init__(self, value):
        super().__init__("scribyte color", gdb.COMMAND_DATA, gdb.PARAM_ENUM,
                         list(_COLOUR_MEANS))
        self.value = value

    def get_set_string(self):
        return ""

    def get_show_string(self, svalue):
        return 'Colour in the scribyte command is "%s": %s.' % (
            svalue, _COLOUR_MEANS[svalue])


def _colour_kept():
    """The setting as it was, when this file is sourced again."""
    try:
        value = gdb.parameter("scribyte color")
    except RuntimeError:
        return "auto"
    return value if value in _COLOUR_MEANS else "auto"


def _columns():
    if _under_mi():
        return None
    width = gdb.parameter("width")
    return width if isinstance(width, int) and width > 0 else None


class ScribyteCommand(gdb.Command):
    """Show memory as a coloured hex dump, each field in its own colour.

Usage: scribyte [-w N] [-d] EXPR
       scribyte [-w N] [-d] ADDRESS LENGTH
       scribyte [-w N] -f FILE[@OFFSET] TYPE[[N]]

With one argument, shows the bytes of the object EXPR names (its address
and sizeof), offsets counted from its first byte. Every field of a
struct, union or class gets a colour of its own, nested members too
(named outer.inner, Base::member); the elements of an array of structs
show each field in the same colour, listed once as array[i].field. A
bit-field colours the bytes that hold it, and padding, which no field
covers, is dim grey. Where members overlap, as in a union, the smaller is
drawn over the larger. A legend follows: each field's colour, name, type,
offset and size.

With two arguments, shows LENGTH bytes from ADDRESS in the default
colours, each row labelled with its address. Both are expressions; an
array names its first byte, as with x. Quote an expression that holds
blanks: scribyte "p + 1" 16.

-w N sets the bytes per row; by default as many of 16, 8, 4, 2 or 1 as
fit gdb's width (set width). Colour follows set style enabled, on a
terminal and not under MI; set scribyte color always asks for it on any
console (an IDE's under MI), never for none. Objects larger than
max-value-size are refused, as gdb refuses to print them.

-d marks the bytes that changed since the last -d of the same address
range (the same address and length), bold, underlined and red over the
field colours, or without colour (under MI, in a log) with a line of ^
under each row that holds one; the legend gives each changed field's old
and new value. The first -d of a range shows it unmarked and says so.
What -d saw is forgotten when the program exits or is started again.

-f FILE[@OFFSET] TYPE shows the bytes of FILE from OFFSET (0 by default;
decimal or 0x hexadecimal) laid out as TYPE, from the debug information
of the program loaded, with no process needed: TYPE[N] shows N of them
one after the other, TYPE[] as many whole ones as the file holds, and
says how many bytes are left over. As with EXPR, rows count from the
first byte shown.
"""

    def __init__(self):
        super().__init__("scribyte", gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)
        self.diff = False

    def invoke(self, argument, from_tty):
        self.dont_repeat()
        if _layout is None:
            raise _error("cannot import the scribyte Python module: %s"
                         % _import_error)
        try:
            command = _layout.parse_command(gdb.string_to_argv(argument))
            words = command.operands
            width = None
            if command.width is not None:
                width = _layout.check_width(_whole(command.width, "-w"))
            if command.file is not None:
                gdb.write(_show_file(command.file, words[0], width))
                return
        except (_layout.Error, _Fail) as error:
            raise _error(str(error))
        self.diff = command.diff
        if gdb.selected_thread() is None:
            raise _error("no process (start the program, attach to one or "
                         "load a core file)")
        try:
            if len(words) == 1:
                text = self.show_object(words[0], width)
            else:
                text = self.show_memory(words[0], words[1], width)
        except (_layout.Error, _Fail) as error:
            raise _error(str(error))
        gdb.write(text)

    def show_object(self, text, width):
        value = _evaluate(text, "EXPR")
        if _code(value.type) in _REFERENCE:
            value = value.referenced_value()  # the object, as print shows it
        self.refuse_bitfield(text)
        if value.address is None:
            raise _error("EXPR %s has no address: it is not an object in "
                         "memory" % text)
        type_ = value.type
        size = type_.strip_typedefs().sizeof
        _check_size(size, "EXPR %s" % text)
        address = int(value.address)
        data = _read(address, size)
        try:
            described = _describe(type_, value, (address, address + size))
        except gdb.MemoryError as error:
            raise _error("EXPR %s: cannot read its layout: %s" % (text, error))
        shape = _layout.Layout(described, text)
        if width is None:
            width = _layout.fit_width(_columns(), size)
        colour = _colour()
        if not self.diff:
            return (_layout.header(text, type_, size, address) +
                    _layout.render(data, width, shape.pattern(), colour) +
                    shape.legend(colour))
        old = _remembered.swap(_owner(), address, data)
        spans = _changes.changed_spans(old, data)
        notes = _changes.field_notes(shape, old, data, _value_text, _is_signed,
                                     colour, _byte_order(), spans)
        return (_layout.header(text, type_, size, address) +
                _changes.draw(data, width, shape.pattern(), colour, 0, spans) +
                shape.legend(colour, notes) +
                _changes.summary(spans, size, 0))

    @staticmethod
    def refuse_bitfield(text):
        """A bit-field has no bytes of its own: gdb's value for it stands
        for the storage unit that holds it."""
        access = _layout.member_access(text)
        if access is None:
            return
        base, arrow, name = access
        try:
            holder = gdb.parse_and_eval(base)
            if arrow == "->":
                holder = holder.dereference()
            type_ = holder.type.strip_typedefs()
            if type_.code in _REFERENCE:
                type_ = type_.target().strip_typedefs()
        except gdb.error:
            return
        if type_.code in _COMPOUND and _is_bitfield(type_, name):
            raise _error(str(_layout.bitfield_error(
                text, base if arrow == "." else "*" + base)))

    def show_memory(self, address_text, length_text, width):
        address = _address(address_text)
        length = _whole(length_text, "LENGTH")
        _check_size(length, "LENGTH")
        data = _read(address, length)
        if width is None:
            width = _layout.fit_width(_columns(), length, address)
        if not self.diff:
            return _layout.render(data, width, (), _colour(), offset=address)
        spans = _changes.changed_spans(
            _remembered.swap(_owner(), address, data), data)
        return (_changes.draw(data, width, (), _colour(), address, spans) +
                _changes.summary(spans, length, address))


# What -d saw, for the process it read; forgotten when that exits (a
# program started again gets a new pid too, and may reuse the addresses).
_remembered = _changes.Remembered() if _layout is not None else None
_generation = [0]


def _forget(event=None):
    _generation[0] += 1
    if _remembered is not None:
        _remembered.forget()


gdb.events.exited.connect(_forget)


def _owner():
    inferior = gdb.selected_inferior()
    return (inferior.num, inferior.pid, _generation[0])


def _value_text(type_, data):
    """The value of a field's bytes as print shows it."""
    try:
        return gdb.Value(data, type_).format_string()
    except (gdb.error, gdb.MemoryError, ValueError) as error:
        return "<%s>" % error


def _is_signed(type_):
    stripped = type_.strip_typedefs()
    try:
        return stripped.is_signed
    except (AttributeError, ValueError):
        try:
            return bool(gdb.Value(-1).cast(stripped) < 0)
        except gdb.error:
            return False


def _byte_order():
    try:
        shown = gdb.execute("show endian", to_string=True)
    except gdb.error:
        return "little"
    return "big" if "big endian" in shown else "little"


def _lookup_type(text):
    """TYPE as gdb spells types (struct sample, unsigned char, char *,
    a typedef), from the program's debug information."""
    try:
        return gdb.lookup_type(text)
    except gdb.error as error:
        first = str(error)
    try:
        # What lookup_type does not parse: pointers, arrays, qualifiers.
        return gdb.parse_and_eval("(%s *) 0" % text).type.target()
    except gdb.error:
        pass
    if not gdb.objfiles():
        first += " (no program is loaded: file PROGRAM)"
    raise _Fail("TYPE %s: %s" % (text, first))


def _show_file(file_text, type_text, width):
    path, offset = _files.split_file(file_text)
    name, count = _files.split_type(type_text)
    element = _lookup_type(name)
    element_size = element.strip_typedefs().sizeof
    data, elements, left = _files.read(path, offset, element_size, count,
                                       str(element))
    type_ = element if count is None else element.array(elements - 1)
    try:
        described = _describe(type_, None, (0, len(data)))
    except gdb.error as error:
        raise _Fail("TYPE %s: %s" % (name, error))
    shape = _layout.Layout(described, file_text)
    if width is None:
        width = _layout.fit_width(_columns(), len(data))
    colour = _colour()
    return (_files.header(file_text, type_, len(data), offset) +
            _layout.render(data, width, shape.pattern(), colour) +
            shape.legend(colour) +
            (_files.leftover(elements, left, offset, element_size,
                             str(element)) if count == _files.ALL else ""))


def _is_bitfield(type_, name):
    for field in type_.fields():
        if not hasattr(field, "bitpos"):
            continue
        if field.name == name:
            return bool(field.bitsize)
        if not field.name or field.is_base_class:
            inner = field.type.strip_typedefs()
            if inner.code in _COMPOUND and _is_bitfield(inner, name):
                return True
    return False


_colour_value = _colour_kept()
_SettingsPrefix("set")
_SettingsPrefix("show")
_colour_setting = _ColourSetting(_colour_value)
ScribyteCommand()
