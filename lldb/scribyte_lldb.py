# SPDX-License-Identifier: MIT
"""The LLDB command `scribyte`: an object's bytes as a coloured hex dump,
every field of a struct, union or class in a colour of its own, as the
gdb command draws it.

Load it with `command script import /path/to/lldb/scribyte_lldb.py` (in
~/.lldbinit, for instance). The layout, the colours and the legend come
from the scribyte Python module (scribyte.layout, shared with the gdb
command), found in ../python beside this file in the source tree, in the
site folder that share/scribyte/python-site names in an install, else on
sys.path.
This file only reads types and memory through LLDB's SB API and hands
the text to the command's result.
"""

import os
import re
import sys

try:
    import lldb
except ImportError:
    lldb = None


def _lldb_python_folder():
    """The folder holding this LLDB's own Python module (lldb/__init__.py),
    found from the running LLDB: the folder `lldb -P` names, else one of
    the python3 folders of the LLVM install it belongs to (Debian's
    /usr/lib/llvm-N/lib/python3.X/dist-packages); None if neither has it."""
    import glob
    import subprocess
    exe = os.path.realpath("/proc/self/exe")
    candidates = []
    if os.path.basename(exe).startswith("lldb"):
        try:
            candidates.append(subprocess.run(
                [exe, "-P"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, universal_newlines=True,
                timeout=30).stdout.strip())
        except (OSError, subprocess.SubprocessError):
            pass
    lib = os.path.join(os.path.dirname(os.path.dirname(exe)), "lib")
    own = "python%d.%d" % sys.version_info[:2]
    for kind in ("dist-packages", "site-packages"):
        candidates.append(os.path.join(lib, own, kind))
        candidates += sorted(glob.glob(os.path.join(lib, "python3*", kind)))
    for folder in candidates:
        if folder and os.path.isfile(os.path.join(folder, "lldb", "__init__.py")):
            return folder
    return None


if not hasattr(lldb, "SBDebugger"):
    # LLDB's own module was not found, or another `lldb` was (Debian 12's
    # LLDB without PYTHONPATH finds none or an empty one): say what to set,
    # in one line.
    raise ImportError(
        "scribyte: LLDB's own Python module is not loaded (`import lldb` found "
        "%s): start LLDB with PYTHONPATH=%s" % (
            "nothing" if lldb is None else
            getattr(lldb, "__file__", None) or list(getattr(lldb, "__path__", [])),
            _lldb_python_folder() or "the folder that holds LLDB's lldb/__init__.py"))

# The folder of the file itself, also when loaded through a symbolic link
# (from a folder of links). Beside it, ../python in the source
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

_COMPOUND = (lldb.eTypeClassStruct, lldb.eTypeClassClass, lldb.eTypeClassUnion)
_INVALID = lldb.LLDB_INVALID_ADDRESS


class _Fail(Exception):
    pass


def _describe(type_, value, bounds):
    """The layout module's Type for an SBType. `value` is the object
    itself, or None where it is not needed; it tells where virtual base
    classes are. `bounds` are the first and the end address of the object
    being dumped."""
    canonical = type_.GetCanonicalType()
    kind = canonical.GetTypeClass()
    name = type_.GetName()
    size = canonical.GetByteSize()
    if kind in _COMPOUND:
        virtual = {canonical.GetVirtualBaseClassAtIndex(i).GetType()
                   .GetCanonicalType().GetName()
                   for i in range(canonical.GetNumberOfVirtualBaseClasses())}
        members = []
        if _own_vtable(canonical, virtual):
            # The vtable pointer, which LLDB leaves out of the fields.
            members.append(_layout.Member(
                "_vptr." + name.split("::")[-1],
                _layout.Type(_layout.SCALAR, "int (**)(void)",
                             canonical.GetPointerType().GetByteSize()), 0))
        for index in range(canonical.GetNumberOfDirectBaseClasses()):
            base = canonical.GetDirectBaseClassAtIndex(index)
            base_type = base.GetType()
            if base_type.GetCanonicalType().GetName() in virtual:
                members.append(_virtual_base(base_type, value, bounds))
                continue
            inner = None
            if value is not None and _holds_virtual(base_type):
                inner = _child(value, base_type.GetName())
            members.append(_layout.Member(
                "", _describe(base_type, inner, bounds),
                base.GetOffsetInBytes(), base=True))
        for index in range(canonical.GetNumberOfFields()):
            field = canonical.GetFieldAtIndex(index)
            field_type = field.GetType()
            inner = None
            if value is not None and _holds_virtual(field_type):
                inner = value.GetChildMemberWithName(field.GetName())
            bits = field.GetOffsetInBits()
            members.append(_layout.Member(
                field.GetName() or "", _describe(field_type, inner, bounds),
                bits // 8, bits % 8,
                field.GetBitfieldSizeInBits() if field.IsBitfield() else 0))
        return _layout.Type(_layout.UNION if kind == lldb.eTypeClassUnion
                            else _layout.STRUCT, name, size, members,
                            native=type_)
    if kind == lldb.eTypeClassArray and size:
        element_type = canonical.GetArrayElementType()
        element_size = element_type.GetCanonicalType().GetByteSize()
        count = size // element_size if element_size else 0
        element = None
        if count and value is not None and _holds_virtual(element_type):
            element = value.GetChildAtIndex(0)
        return _layout.Type(_layout.ARRAY, name, size,
                            element=_describe(element_type, element, bounds),
                            count=count, native=type_)
    return _layout.Type(_layout.SCALAR, name, size, native=type_)


def _base(value, name):
    """The base class `name` of an object: among its children, by its
    type's name."""
    for index in range(value.GetNumChildren()):
        child = value.GetChildAtIndex(index)
        if child.GetName() == name:
            return child
    return lldb.SBValue()


def _dynamic(type_):
    """Whether objects of a class carry a vtable pointer."""
    return type_.IsPolymorphicClass() or \
        type_.GetNumberOfVirtualBaseClasses() > 0


def _own_vtable(type_, virtual):
    """Whether a class's vtable pointer is its own, at its start, rather
    than its first dynamic base's, which it shares."""
    if not _dynamic(type_):
        return False
    for index in range(type_.GetNumberOfDirectBaseClasses()):
        base = type_.GetDirectBaseClassAtIndex(index)
        canonical = base.GetType().GetCanonicalType()
        if canonical.GetName() not in virtual and \
                base.GetOffsetInBytes() == 0 and _dynamic(canonical):
            return False
    return True


def _child(value, name):
    child = _base(value, name)
    if not child.IsValid():
        raise _Fail("the base class %s cannot be found" % name)
    return child


def _virtual_base(type_, value, bounds):
    """A virtual base, where this object keeps it: its vtable says, so a
    vtable not set up yet (before the constructor ran, in freed memory)
    names a place outside the object, or none that can be read."""
    where = "the virtual base %s" % type_.GetName()
    if value is None:
        raise _Fail("%s cannot be found without the object" % where)
    base = _base(value, type_.GetName())
    address = base.GetLoadAddress() if base.IsValid() else _INVALID
    if address == _INVALID or base.GetError().Fail():
        raise _Fail("%s cannot be found (%s): is the object constructed?"
                    % (where, base.GetError().GetCString() or "no address"))
    origin, end, process = bounds
    # LLDB falls back on the offsets of a complete object where the
    # vtable cannot be read: read it here, as the program would.
    error = lldb.SBError()
    size = process.GetAddressByteSize()
    vtable = process.ReadPointerFromMemory(value.GetLoadAddress(), error)
    if error.Success():
        process.ReadPointerFromMemory(vtable - 3 * size, error)
    if error.Fail():
        raise _Fail("%s cannot be found (the vtable pointer 0x%x cannot be "
                    "read): is the object constructed?" % (where, vtable))
    if address < origin or address + type_.GetCanonicalType().GetByteSize() > end:
        raise _Fail("%s would be at 0x%x, outside the object's bytes "
                    "(0x%x to 0x%x): is the object constructed?"
                    % (where, address, origin, end))
    return _layout.Member("", _describe(type_, base, bounds),
                          address - value.GetLoadAddress(), base=True,
                          virtual=True)


def _holds_virtual(type_):
    canonical = type_.GetCanonicalType()
    while canonical.GetTypeClass() == lldb.eTypeClassArray:
        canonical = canonical.GetArrayElementType().GetCanonicalType()
    if canonical.GetTypeClass() not in _COMPOUND:
        return False
    if canonical.GetNumberOfVirtualBaseClasses():
        return True
    return any(_holds_virtual(canonical.GetFieldAtIndex(i).GetType())
               for i in range(canonical.GetNumberOfFields()))


def _is_bitfield(type_, name):
    canonical = type_.GetCanonicalType()
    if canonical.GetTypeClass() not in _COMPOUND:
        return False
    for index in range(canonical.GetNumberOfFields()):
        field = canonical.GetFieldAtIndex(index)
        if field.GetName() == name:
            return field.IsBitfield()
        if not field.GetName() and _is_bitfield(field.GetType(), name):
            return True
    return any(_is_bitfield(canonical.GetDirectBaseClassAtIndex(i).GetType(),
                            name)
               for i in range(canonical.GetNumberOfDirectBaseClasses()))


def _message(text):
    """LLDB's expression error, in one line: what the compiler said."""
    lines = []
    for line in (text or "").splitlines():
        line = re.sub(r"^error: ", "", line.strip())
        line = re.sub(r"^<user expression \d+>:\d+:\d+: (error: )?", "", line)
        if line and line != "expression failed to parse:":
            lines.append(line)
    return lines[0] if lines else "cannot be evaluated"


class _Session:
    """One run of the command: the frame it evaluates in."""

    def __init__(self, debugger, context, diff=False):
        self.diff = diff
        self.debugger = debugger
        self.target = context.GetTarget()
        self.process = context.GetProcess()
        self.frame = context.GetFrame()
        if not self.process.IsValid() or not self.frame.IsValid():
            raise _layout.Error("no process (start the program, attach to "
                                "one or load a core file)")

    def evaluate(self, text, what):
        value = self.frame.GetValueForVariablePath(text)
        if not value.IsValid() or value.GetError().Fail():
            options = lldb.SBExpressionOptions()
            options.SetIgnoreBreakpoints(True)
            value = self.frame.EvaluateExpression(text, options)
        error = value.GetError()
        if not value.IsValid() or error.Fail():
            raise _layout.Error("%s %s: %s" % (what, text,
                                               _message(error.GetCString())))
        return value

    def register(self, text):
        """Whether EXPR names a register ($pc, $rax): LLDB gives it an
        address, of a copy it made."""
        name = text.strip()
        return name.startswith("$") and \
            self.frame.FindRegister(name[1:]).IsValid()

    def whole(self, text, what):
        value = self.evaluate(text, what)
        type_ = value.GetType().GetCanonicalType()
        if type_.IsReferenceType():
            value = value.Dereference()
            type_ = value.GetType().GetCanonicalType()
        flags = type_.GetTypeFlags()
        if not flags & (lldb.eTypeIsInteger | lldb.eTypeIsEnumeration):
            raise _layout.not_whole(what, text, value.GetType().GetName())
        if flags & lldb.eTypeIsSigned:
            return value.GetValueAsSigned()
        return value.GetValueAsUnsigned()

    def address(self, text):
        value = self.evaluate(text, "ADDRESS")
        type_ = value.GetType().GetCanonicalType()
        kind = type_.GetTypeClass()
        if kind in (lldb.eTypeClassArray, lldb.eTypeClassFunction):
            address = value.GetLoadAddress()
            if address == _INVALID:
                raise _layout.Error("ADDRESS %s is not in memory" % text)
            return address
        flags = type_.GetTypeFlags()
        if kind == lldb.eTypeClassPointer or flags & (
                lldb.eTypeIsInteger | lldb.eTypeIsEnumeration):
            return value.GetValueAsUnsigned() & ((1 << 64) - 1)
        raise _layout.Error("ADDRESS %s is a %s, not an address"
                            % (text, value.GetType().GetName()))

    def read(self, address, length):
        if not length:
            return b""
        error = lldb.SBError()
        data = self.process.ReadMemory(address, length, error)
        if error.Fail() or data is None or len(data) != length:
            raise _layout.Error("cannot read %d bytes at 0x%x"
                                % (length, address))
        return bytes(data)

    def colour(self):
        return _colour(self.debugger)

    def columns(self):
        return self.debugger.GetTerminalWidth()

    def show_object(self, text, width):
        value = self.evaluate(text, "EXPR")
        if value.GetType().GetCanonicalType().IsReferenceType():
            value = value.Dereference()
        self.refuse_bitfield(text)
        address = value.GetLoadAddress()
        if value.GetValueType() == lldb.eValueTypeConstResult:
            # An expression's result may be a copy LLDB made in the
            # process (of a register, of a sum): only an lvalue has an
            # address of its own.
            pointer = self.frame.EvaluateExpression("&(%s)" % text)
            address = pointer.GetValueAsUnsigned() \
                if pointer.IsValid() and pointer.GetError().Success() \
                else _INVALID
        if address == _INVALID or self.register(text):
            raise _layout.Error("EXPR %s has no address: it is not an object "
                                "in memory" % text)
        type_ = value.GetType()
        size = type_.GetCanonicalType().GetByteSize()
        _layout.check_length(size, "EXPR %s" % text)
        data = self.read(address, size)
        try:
            shape = _layout.Layout(_describe(
                type_, value, (address, address + size, self.process)), text)
        except _Fail as error:
            raise _layout.Error(str(error))
        if width is None:
            width = _layout.fit_width(self.columns(), size)
        colour = self.colour()
        if not self.diff:
            return (_layout.header(text, type_.GetName(), size, address) +
                    _layout.render(data, width, shape.pattern(), colour) +
                    shape.legend(colour))
        old = self.remembered().swap(self.process.GetUniqueID(), address, data)
        spans = _changes.changed_spans(old, data)
        notes = _changes.field_notes(
            shape, old, data, lambda native, raw: _value_text(
                self.target, native, raw), _is_signed, colour,
            _byte_order(self.target), spans)
        return (_layout.header(text, type_.GetName(), size, address) +
                _changes.draw(data, width, shape.pattern(), colour, 0, spans) +
                shape.legend(colour, notes) +
                _changes.summary(spans, size, 0))

    def remembered(self):
        """What -d saw in this debugger's target: a process started again
        has another unique ID, which makes it forget."""
        key = (self.debugger.GetID(), self.debugger.GetIndexOfTarget(self.target))
        if key not in _remembered:
            _remembered[key] = _changes.Remembered()
        return _remembered[key]

    def refuse_bitfield(self, text):
        access = _layout.member_access(text)
        if access is None:
            return
        base, arrow, name = access
        try:
            holder = self.evaluate(base, "EXPR")
        except _layout.Error:
            return
        type_ = holder.GetType().GetCanonicalType()
        if arrow == "->" or type_.IsReferenceType():
            type_ = type_.GetPointeeType() if arrow == "->" \
                else type_.GetDereferencedType()
        if _is_bitfield(type_, name):
            raise _layout.bitfield_error(text, base if arrow == "."
                                         else "*" + base)

    def show_memory(self, address_text, length_text, width):
        address = self.address(address_text)
        length = _layout.check_length(self.whole(length_text, "LENGTH"),
                                      "LENGTH")
        data = self.read(address, length)
        if width is None:
            width = _layout.fit_width(self.columns(), length, address)
        if not self.diff:
            return _layout.render(data, width, (), self.colour(),
                                  offset=address)
        spans = _changes.changed_spans(self.remembered().swap(
            self.process.GetUniqueID(), address, data), data)
        return (_changes.draw(data, width, (), self.colour(), address, spans) +
                _changes.summary(spans, length, address))


# What -d saw, by debugger and target.
_remembered = {}


def _value_text(target, type_, raw):
    """The value of a field's bytes as LLDB prints a variable's."""
    data = lldb.SBData()
    error = lldb.SBError()
    data.SetData(error, raw, target.GetByteOrder(), target.GetAddressByteSize())
    name = "scribyte_value"
    value = target.CreateValueFromData(name, data, type_)
    if error.Fail() or not value.IsValid():
        return "<%s>" % (error.GetCString() or "no value")
    text = str(value)
    mark = ") %s = " % name
    return text.split(mark, 1)[1] if mark in text else text


def _is_signed(type_):
    return bool(type_.GetCanonicalType().GetTypeFlags() & lldb.eTypeIsSigned)


def _byte_order(target):
    return "big" if target.GetByteOrder() == lldb.eByteOrderBig else "little"


def _number(text, what):
    """A number given without a process: decimal or 0x hexadecimal."""
    try:
        return int(text, 0)
    except ValueError:
        raise _layout.Error("%s %s is not a whole number" % (what, text))


def _lookup_type(target, text):
    """TYPE from the target's debug information: a name as C spells it
    (struct sample, unsigned char, a typedef), pointers to one with *."""
    name = text.strip()
    stars = 0
    while name.endswith("*"):
        stars += 1
        name = name[:-1].rstrip()
    found = target.FindFirstType(name)
    if not found.IsValid():
        bare = re.sub(r"^(struct|union|class|enum)\s+", "", name)
        bare = re.sub(r"^const\s+|\s+const$", "", bare)
        found = target.FindFirstType(bare)
    if not found.IsValid():
        raise _layout.Error("TYPE %s: no type named %s in %s" % (
            text, name, target.GetExecutable().GetFilename() or "the target"))
    for _ in range(stars):
        found = found.GetPointerType()
    return found


def _show_file(debugger, context, file_text, type_text, width):
    target = context.GetTarget()
    if not target.IsValid():
        target = debugger.GetSelectedTarget()
    if not target.IsValid():
        raise _layout.Error("no target to take TYPE from (target create "
                            "PROGRAM)")
    path, offset = _files.split_file(file_text)
    name, count = _files.split_type(type_text)
    element = _lookup_type(target, name)
    element_size = element.GetCanonicalType().GetByteSize()
    data, elements, left = _files.read(path, offset, element_size, count,
                                       element.GetName())
    type_ = element if count is None else element.GetArrayType(elements)
    try:
        shape = _layout.Layout(_describe(type_, None, (0, len(data), None)),
                               file_text)
    except _Fail as error:
        raise _layout.Error(str(error))
    if width is None:
        width = _layout.fit_width(debugger.GetTerminalWidth(), len(data))
    colour = _colour(debugger)
    return (_files.header(file_text, type_.GetName(), len(data), offset) +
            _layout.render(data, width, shape.pattern(), colour) +
            shape.legend(colour) +
            (_files.leftover(elements, left, offset, element_size,
                             element.GetName()) if count == _files.ALL else ""))


class _Command:
    """A command of this file: its help is HELP, the first line short."""

    HELP = ""

    def __init__(self, debugger, internal_dict):
        pass

    def get_short_help(self):
        return self.HELP.split("\n", 1)[0]

    def get_long_help(self):
        return self.HELP


class ScribyteCommand(_Command):
    """scribyte [-w N] EXPR | scribyte [-w N] ADDRESS LENGTH"""

    HELP = """Show memory as a coloured hex dump, each field in its own colour.

Usage: scribyte [-w N] [-d] EXPR
       scribyte [-w N] [-d] ADDRESS LENGTH
       scribyte [-w N] -f FILE[@OFFSET] TYPE[[N]]

With one argument, shows the bytes of the object EXPR names (its address
and size), offsets counted from its first byte. Every field of a struct,
union or class gets a colour of its own, nested members too (named
outer.inner, Base::member); the elements of an array of structs show each
field in the same colour, listed once as array[i].field. A bit-field
colours the bytes that hold it, and padding, which no field covers, is
dim grey. Where members overlap, as in a union, the smaller is drawn over
the larger. A legend follows: each field's colour, name, type, offset and
size.

With two arguments, shows LENGTH bytes from ADDRESS in the default
colours, each row labelled with its address. Both are expressions; an
array names its first byte. Quote an expression that holds blanks:
scribyte "p + 1" 16.

-w N sets the bytes per row; by default as many of 16, 8, 4, 2 or 1 as
fit the terminal. Colour follows LLDB's use-color setting; scribyte-color
always asks for it on any console (an IDE's), never for none.

-d marks the bytes that changed since the last -d of the same address
range (the same address and length), bold, underlined and red over the
field colours, or without colour with a line of ^ under each row that
holds one; the legend gives each changed field's old and new value. The
first -d of a range shows it unmarked and says so. What -d saw is
forgotten when the program is started again.

-f FILE[@OFFSET] TYPE shows the bytes of FILE from OFFSET (0 by default;
decimal or 0x hexadecimal) laid out as TYPE, from the debug information
of the target, with no process needed: TYPE[N] shows N of them one after
the other, TYPE[] as many whole ones as the file holds, and says how many
bytes are left over. As with EXPR, rows count from the first byte shown.
"""

    def __call__(self, debugger, command, context, result):
        try:
            if _layout is None:
                raise ImportError
            text = self.run(debugger, command, context)
        except ImportError:
            result.SetError("scribyte: cannot import the scribyte Python "
                            "module: %s" % _import_error)
            return
        except _layout.Error as error:
            result.SetError("scribyte: %s" % error)
            return
        result.Print(text)
        result.SetStatus(lldb.eReturnStatusSuccessFinishResult)

    def run(self, debugger, command, context):
        import shlex
        try:
            words = shlex.split(command)
        except ValueError as error:
            raise _layout.Error("cannot read the arguments: %s" % error)
        parsed = _layout.parse_command(words)
        words = parsed.operands
        if parsed.file is not None:
            width = None
            if parsed.width is not None:
                width = _layout.check_width(_number(parsed.width, "-w"))
            return _show_file(debugger, context, parsed.file, words[0], width)
        session = _Session(debugger, context, parsed.diff)
        width = None
        if parsed.width is not None:
            width = _layout.check_width(session.whole(parsed.width, "-w"))
        if len(words) == 1:
            return session.show_object(words[0], width)
        return session.show_memory(words[0], words[1], width)


# When each debugger draws in colour, by its ID: LLDB has no settings of a
# script's own, so scribyte-color keeps them.
_colour_settings = {}

_COLOUR_MEANS = {
    "auto": "as LLDB's use-color setting says",
    "always": "on every console, an IDE's too",
    "never": "on no console",
}


def _colour(debugger):
    when = _colour_settings.get(debugger.GetID(), "auto")
    if when != "auto":
        return when == "always"
    return debugger.GetUseColor()


class ScribyteColorCommand(_Command):
    """scribyte-color [auto | always | never]"""

    HELP = """Set or show when the scribyte command draws in colour.

Usage: scribyte-color [auto | always | never]

auto (the default) colours as LLDB's use-color setting says. always
colours on whatever the output is: a front end that shows SGR colour in
its console asks for it (VS Code's debug console shows it). never draws
no colour anywhere; -d then marks the changed bytes with lines of ^, as
it does without colour. Without a word, shows the setting. It holds for
this debugger until it is set again.
"""

    def __call__(self, debugger, command, context, result):
        words = command.split()
        if not words:
            when = _colour_settings.get(debugger.GetID(), "auto")
            result.Print('Colour in the scribyte command is "%s": %s.\n'
                         % (when, _COLOUR_MEANS[when]))
        elif len(words) == 1 and words[0] in _COLOUR_MEANS:
            _colour_settings[debugger.GetID()] = words[0]
        else:
            result.SetError('scribyte-color: expected auto, always or never, '
                            'not "%s"' % " ".join(words))
            return
        result.SetStatus(lldb.eReturnStatusSuccessFinishResult)


def __lldb_init_module(debugger, internal_dict):
    debugger.HandleCommand("command script add -o -c %s.ScribyteCommand scribyte"
                           % __name__)
    debugger.HandleCommand("command script add -o -c %s.ScribyteColorCommand "
                           "scribyte-color" % __name__)
