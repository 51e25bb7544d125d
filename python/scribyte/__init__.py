# SPDX-License-Identifier: MIT
"""Coloured hexadecimal dumps from Python, drawn by libscribyte-draw.

    import scribyte
    scribyte.dump(packet)                          # lines, fitted to the terminal
    scribyte.dump(packet, 8, [(4, "\\033[7m"), (8, "\\033[1;34m")])
    print(scribyte.text(packet))                   # plain lines, as a str
    drawn = scribyte.render(packet, 16)            # the cursor-move bytes
    drawn = scribyte.render(packet, form="lines")  # coloured lines, as bytes

A run (offset, attr) says: from this offset on, draw with this attribute
string. Bytes before the first run are drawn in DEFAULT_ATTR. The dump
comes in two forms:

  "moves"  the bytes libscribyte's scribyte() writes: every cell placed by
           cursor save/restore and cursor-right moves, for a VT terminal;
  "lines"  one line a row, as such a terminal shows the moves, for pipes,
           files, pagers, logs and any console; plain on request (not one
           escape byte) and squeezed on request ("*" for rows that repeat
           the row before).

The C library draws the whole dump into a buffer it sizes itself; this
module checks the arguments, hands them over and returns the bytes
(for text(), a str the library draws into). The call holds no lock of this module and writes nothing to any stream, so
threads, signals and fork() meet no state of ours.

The library is looked for, in order: beside this file; on the loader's
search path (LD_LIBRARY_PATH, the system directories); in the library
directory of the prefix this module was installed for; in ~/.local/lib
and /usr/local/lib. SCRIBYTE_DRAW_LIBRARY, when set, names the one file
to load instead.
"""

import array
import bisect
import ctypes
import errno
import io
import operator
import os
import re
import select
import sys
import threading

__all__ = ["DEFAULT_ATTR", "render", "text", "dump", "fit_width", "View",
           "view"]

DEFAULT_ATTR = "\033[1;34m"

SONAME = "libscribyte-draw.so.1"
INT_MAX = 2**31 - 1
UINT64_MAX = 2**64 - 1

# enum scribyte_form and the lines form's flags
_MOVES = 1
_LINES = 2
_HTML = 3
_PLAIN = 1
_SQUEEZE = 2

# A buffer the library's bound says is at most this long is taken at once
# (its untouched pages cost nothing); a longer one is measured first, by a
# call that only counts, and taken at the exact size.
_DIRECT_LIMIT = 1 << 30

# The lines form takes attribute strings of SGR sequences only.
_SGR_ONLY = re.compile(rb"(?:\x1b\[[0-9;:]*m)*\Z")


class _Run(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_size_t), ("attr", ctypes.c_char_p)]


class _Options(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("form", ctypes.c_int),
                ("flags", ctypes.c_uint), ("offset", ctypes.c_uint64)]


class _Sink(ctypes.Structure):
    _fields_ = [("stream", ctypes.c_void_p), ("write", ctypes.c_void_p),
                ("ctx", ctypes.c_void_p), ("buffer", ctypes.c_void_p),
                ("capacity", ctypes.c_size_t), ("written", ctypes.c_size_t)]


class _PyBuffer(ctypes.Structure):
    """CPython's Py_buffer, to borrow the memory of a read-only buffer
    without copying it."""
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.c_void_p),
                ("len", ctypes.c_ssize_t), ("itemsize", ctypes.c_ssize_t),
                ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.c_void_p),
                ("strides", ctypes.c_void_p), ("suboffsets", ctypes.c_void_p),
                ("internal", ctypes.c_void_p)]


def _places():
    """Where the library is looked for, in order; a bare name is the
    loader's search path."""
    named = os.environ.get("SCRIBYTE_DRAW_LIBRARY")
    if named:
        return [named]
    here = os.path.dirname(os.path.abspath(__file__))
    places = [os.path.join(here, SONAME), SONAME]
    try:
        from . import _prefix  # written by the install rules
    except ImportError:
        pass
    else:
        import sysconfig
        # The prefix is relative to this folder, and the multiarch name in
        # the library folder (Debian's lib/<tuple>) is the interpreter's
        # own, so that the installed files name no architecture.
        libdir = _prefix.LIBDIR.format(
            multiarch=sysconfig.get_config_var("MULTIARCH") or "")
        places.append(os.path.normpath(
            os.path.join(here, _prefix.PREFIX, libdir, SONAME)))
    for folder in (os.path.expanduser("~/.local/lib"), "/usr/local/lib"):
        place = os.path.join(folder, SONAME)
        if place not in places:
            places.append(place)
    return places


def _load():
    failures = []
    for place in _places():
        if os.sep in place and not os.path.exists(place):
            failures.append("%s (no such file)" % place)
            continue
        try:
            return ctypes.CDLL(place)
        except OSError as error:
            where = place if os.sep in place else \
                "the loader's search path (%s)" % place
            failures.append("%s (%s)" % (where, error))
    raise OSError("cannot load %s; looked in: %s; set SCRIBYTE_DRAW_LIBRARY "
                  "to its path" % (SONAME, "; ".join(failures)))


class _Library:
    def __init__(self):
        self.dll = _load()
        size_t = ctypes.c_size_t
        pointer = ctypes.c_void_p
        self.draw = self.dll.scribyte_draw
        self.draw.restype = ctypes.c_int
        self.draw.argtypes = [pointer, pointer, size_t, pointer, size_t,
                              pointer]
        self.bound = self.dll.scribyte_bound
        self.bound.restype = size_t
        self.bound.argtypes = [pointer, size_t, pointer, size_t]
        # The same function for small dumps, called with the GIL held
        # (their drawing takes less time than letting it go and taking it
        # back), and without argtypes: each argument is given as an object
        # of its own C type, which ctypes passes on unconverted.
        self.draw_held = ctypes.PyDLL(self.dll._name,
                                      handle=self.dll._handle).scribyte_draw
        self.draw_held.restype = ctypes.c_int


# Loaded once, on the first call. The lock is held only while loading
# (re-entered by a signal handler that draws meanwhile); a child forked at
# that moment gets a fresh one.
_load_lock = threading.RLock()
_loaded = None


def _reset_after_fork():
    global _load_lock
    _load_lock = threading.RLock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_reset_after_fork)


def _library():
    global _loaded
    loaded = _loaded
    if loaded is None:
        with _load_lock:
            if _loaded is None:
                _loaded = _Library()
            loaded = _loaded
    return loaded


# CPython's own functions, called with the GIL held: a bytes object of a
# given size left uninitialised, and shrunk in place once drawn.
_api = ctypes.pythonapi
_bytes_new = _api.PyBytes_FromStringAndSize
_bytes_new.restype = ctypes.c_void_p  # a new reference, owned by hand
_bytes_new.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
_bytes_resize = _api._PyBytes_Resize
_bytes_resize.restype = ctypes.c_int
_bytes_resize.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_ssize_t]
_bytes_data = _api.PyBytes_AsString
_bytes_data.restype = ctypes.c_void_p
_bytes_data.argtypes = [ctypes.c_void_p]
_decref = _api.Py_DecRef
_decref.restype = None
_decref.argtypes = [ctypes.c_void_p]
_get_buffer = _api.PyObject_GetBuffer
_get_buffer.restype = ctypes.c_int
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_PyBuffer),
                        ctypes.c_int]
_release_buffer = _api.PyBuffer_Release
_release_buffer.restype = None
_release_buffer.argtypes = [ctypes.POINTER(_PyBuffer)]
# A str of ASCII characters, left uninitialised, its characters' address
# (for such a str, its UTF-8 form is its own characters) and the shrink.
_str_new = _api.PyUnicode_New
_str_new.restype = ctypes.c_void_p  # a new reference, owned by hand
_str_new.argtypes = [ctypes.c_ssize_t, ctypes.c_uint32]
_str_data = _api.PyUnicode_AsUTF8AndSize
_str_data.restype = ctypes.c_void_p
_str_data.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_str_resize = _api.PyUnicode_Resize
_str_resize.restype = ctypes.c_int
_str_resize.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_ssize_t]
_ASCII_MAX = 127


def _made_object(raw):
    """The object a new reference `raw` (a c_void_p) points to; the
    reference is given up."""
    try:
        return ctypes.cast(raw, ctypes.py_object).value
    finally:
        _decref(raw)


def _str_drawn_in_place():
    """Whether a new ASCII str can be filled through the address that
    _str_data gives: tried once on a str of our own, which is then
    thrown away. Where it cannot, lines are drawn as bytes and decoded."""
    try:
        raw = ctypes.c_void_p(_str_new(8, _ASCII_MAX))
    except MemoryError:
        return False
    try:
        address = _str_data(raw, None)
        if address:
            ctypes.memmove(address, b"in place", 8)
    except Exception:  # a Python where it does not work this way
        _decref(raw)
        return False
    return _made_object(raw) == "in place"


_STR_IN_PLACE = _str_drawn_in_place()


def _attr(index, attr, lines):
    """A run's attribute string as the call takes it, checked."""
    if isinstance(attr, str):
        attr = attr.encode("utf-8")
    elif not isinstance(attr, bytes):
        raise TypeError("run %d: attribute %r is not str or bytes"
                        % (index, attr))
    if b"\0" in attr:
        raise ValueError("run %d: attribute %r holds a NUL byte, which "
                         "would end it early" % (index, attr))
    if lines and not _SGR_ONLY.match(attr):
        raise ValueError("run %d: attribute %r is not made of SGR "
                         "sequences (ESC [ parameters m) alone, which is "
                         "all a line can show; form='moves' takes any "
                         "string" % (index, attr))
    return attr


# struct scribyte_run as two 64-bit words, offset and string, so that a
# table of runs is laid out by array slices instead of a ctypes object a
# run.
_WORDS = ctypes.sizeof(ctypes.c_size_t) == ctypes.sizeof(ctypes.c_void_p) \
    == 8 and ctypes.sizeof(_Run) == 16


def _runs(runs, size, lines):
    """(table, count, keep) of the runs for the call: the table's address
    (or a ctypes array), and `keep`, which holds the table and its strings
    and must live as long as the call. Runs at or past `size` are never
    met and are left out; every run is checked, those too."""
    offsets = []
    strings = []  # each kept run's (bytes, address)
    made = {}  # each str or bytes given, once: its (bytes, address)
    previous = -1
    index = 0
    for run in runs:
        try:
            offset, attr = run
        except (TypeError, ValueError):
            raise TypeError("run %d: %r is not an (offset, attr) pair"
                            % (index, run)) from None
        if type(offset) is not int:
            offset = operator.index(offset)
        if offset <= previous:
            if offset < 0:
                raise ValueError("run %d: offset %d is negative"
                                 % (index, offset))
            raise ValueError("run %d at offset %d does not follow run %d at "
                             "offset %d; offsets must increase"
                             % (index, offset, index - 1, previous))
        if offset > UINT64_MAX:
            raise OverflowError("run %d: offset %d is more than %d"
                                % (index, offset, UINT64_MAX))
        previous = offset
        kind = type(attr)
        cached = kind is str or kind is bytes
        string = made.get(attr) if cached else None
        if string is None:
            encoded = _attr(index, attr, lines)
            string = (encoded, ctypes.cast(encoded, ctypes.c_void_p).value)
            if cached:
                made[attr] = string
        if offset < size:
            offsets.append(offset)
            strings.append(string)
        index += 1
    count = len(offsets)
    if count == 0:
        return None, 0, None
    if _WORDS:
        table = array.array("Q", bytes(16 * count))
        table[0::2] = array.array("Q", offsets)
        table[1::2] = array.array("Q", [string[1] for string in strings])
        return table.buffer_info()[0], count, (table, strings)
    table = (_Run * count)(*[(offset, string[0]) for offset, string
                             in zip(offsets, strings)])
    return table, count, (table, strings)


def _check_options(width, form, color, offset, squeeze):
    """(width, form, flags, offset) for the C call, or the refusal."""
    if isinstance(width, bool):  # an int to operator.index, but no width
        raise TypeError("width %r is a bool, not an int" % (width,))
    width = operator.index(width)
    if width < 1:
        raise ValueError("width %d is below 1" % width)
    if width > INT_MAX:
        raise OverflowError("width %d is more than %d" % (width, INT_MAX))
    offset = operator.index(offset)
    if form == "lines" or form == "html":
        if offset < 0:
            raise ValueError("offset %d is negative" % offset)
        if offset > UINT64_MAX:
            raise OverflowError("offset %d is more than %d"
                                % (offset, UINT64_MAX))
        flags = (0 if color else _PLAIN) | (_SQUEEZE if squeeze else 0)
        return width, _LINES if form == "lines" else _HTML, flags, offset
    if form == "moves":
        if not color:
            raise ValueError("the moves form is always coloured; "
                             "form='lines' draws plain lines")
        if squeeze:
            raise ValueError("the moves form draws every row; "
                             "form='lines' squeezes")
        if offset != 0:
            raise ValueError("the moves form counts offsets from 0; "
                             "form='lines' shows offset %d" % offset)
        return width, _MOVES, 0, 0
    raise ValueError("form %r is not 'moves', 'lines' or 'html'" % (form,))


# Checked options and the C struct made of them, by the arguments they
# came from: (form, width, offset, plain, unsqueezed), for plain ints only,
# so that neither a float nor a bool passes for an int. The structs are
# only read by the library: threads share them.
_options_made = {}


def _options(width, form, color, offset, squeeze):
    """The checked options tuple and a reference to its C struct."""
    if type(width) is int and type(offset) is int and type(form) is str:
        key = (form, width, offset, not color, not squeeze)
        made = _options_made.get(key)
        if made is not None:
            return made
    else:
        key = None
    checked = _check_options(width, form, color, offset, squeeze)
    struct = _Options(*checked)
    made = checked, ctypes.byref(struct)
    if key is not None:
        if len(_options_made) >= 256:
            _options_made.clear()
        _options_made[key] = made
    return made


class _Data:
    """The address and size of a buffer's bytes for the length of a call:
    bytes as they are, any other contiguous buffer borrowed (and so held
    still: a bytearray cannot be resized while it is drawn), anything else
    copied."""

    __slots__ = ("address", "size", "_view", "_keep")

    def __init__(self, data):
        self._view = None
        view = memoryview(data)  # TypeError for what is no buffer
        if not view.c_contiguous:
            data = view.tobytes()
            view.release()
            self._keep = data
            self.address = data
            self.size = len(data)
            return
        view.release()
        self._keep = None
        borrowed = _PyBuffer()
        _get_buffer(data, ctypes.byref(borrowed), 0)  # PyBUF_SIMPLE
        self._view = borrowed
        self.address = borrowed.buf
        self.size = borrowed.len

    def release(self):
        if self._view is not None:
            view, self._view = self._view, None
            _release_buffer(ctypes.byref(view))


def _error(status, form, size):
    if status == errno.EOVERFLOW:
        if form == _MOVES:
            return OverflowError("%d bytes: the moves form counts at most %d; "
                                 "form='lines' draws any size"
                                 % (size, INT_MAX))
        return OverflowError("the offsets of %d bytes from that offset pass "
                             "2**64" % size)
    if status == errno.ENOMEM:
        return MemoryError("no memory for the dump")
    return OSError(status, "scribyte_draw: %s" % os.strerror(status))


def _size_of(data):
    if type(data) is bytes:
        return len(data)
    with memoryview(data) as view:  # TypeError for what is no buffer
        return view.nbytes


# Small dumps are drawn into a scratch buffer taken from a shared pool
# while in use (list.pop and list.append are each one step, so threads and
# a signal handler that draws while the thread is drawing each get their
# own), then copied out.
_SCRATCH_SIZE = 1 << 16
_SCRATCH_INPUT = 1024  # bytes of input, at most, to try the scratch first
_SCRATCH_KEPT = 8  # scratch buffers kept for the next calls, at most
_Scratch = ctypes.c_char * _SCRATCH_SIZE
_scratch_pool = []
# The size_t arguments of small calls, made once each and only read: the
# argument objects that from_param makes, which a call takes as they are.
_sizes = [None] * (_SCRATCH_INPUT + 1)


def _size_arg(size):
    made = _sizes[size]
    if made is None:
        made = _sizes[size] = ctypes.c_size_t.from_param(size)
    return made


_NO_RUNS = _size_arg(0)


class _ScratchBuffer:
    __slots__ = ("buffer", "sink", "sink_ref")

    def __init__(self):
        self.buffer = _Scratch()
        self.sink = _Sink()
        self.sink.buffer = ctypes.addressof(self.buffer)
        self.sink.capacity = _SCRATCH_SIZE
        self.sink_ref = ctypes.byref(self.sink)


def _draw(data, options, options_ref, run_array, nruns, as_str=False):
    """The dump's bytes (a str of them, as_str), for checked options and
    runs."""
    if type(data) is bytes and 0 < len(data) <= _SCRATCH_INPUT:
        # The quick way for small dumps, which most calls are.
        return _draw_small(_loaded or _library(), options_ref, data,
                           len(data), run_array, nruns, options[1], as_str)
    width, form, flags, offset = options
    source = None
    if type(data) is bytes:
        address = data
        size = len(data)
    else:
        source = _Data(data)
        address = source.address
        size = source.size
    try:
        if size == 0 and form != _HTML:
            # Nothing to draw; the moves form's lone closing step would
            # restore a cursor position that was never saved. (The HTML
            # form draws an empty block.)
            return "" if as_str else b""
        if form == _MOVES and size > INT_MAX:
            raise _error(errno.EOVERFLOW, form, size)
        if form != _MOVES and size - 1 > UINT64_MAX - offset:
            raise _error(errno.EOVERFLOW, form, size)
        library = _loaded or _library()
        if size <= _SCRATCH_INPUT:
            return _draw_small(library, options_ref, address, size, run_array,
                               nruns, form, as_str)
        sink = _Sink()
        capacity = library.bound(options_ref, size, run_array, nruns)
        if capacity == 0:
            raise ValueError("the draw library refuses these options")
        if capacity > _DIRECT_LIMIT:
            # Counted first: the bound can be several times the dump.
            status = library.draw(options_ref, address, size, run_array,
                                  nruns, ctypes.byref(sink))
            if status != errno.ENOBUFS and status != 0:
                raise _error(status, form, size)
            capacity = sink.written
        return _draw_into(library, options_ref, address, size, run_array,
                          nruns, sink, capacity, form, as_str)
    finally:
        if source is not None:
            source.release()


def _draw_small(library, options_ref, address, size, run_array, nruns, form,
                as_str):
    """Draws into a scratch buffer and copies the dump out; a dump that
    outgrows it is drawn again at its exact size."""
    try:
        scratch = _scratch_pool.pop()
        keep = True
    except IndexError:
        scratch = _ScratchBuffer()
        keep = len(_scratch_pool) < _SCRATCH_KEPT
    if type(address) is int:
        address = ctypes.c_void_p(address)
    if nruns:
        count = ctypes.c_size_t.from_param(nruns)
        if type(run_array) is int:
            run_array = ctypes.c_void_p(run_array)
    else:
        count = _NO_RUNS
    status = library.draw_held(options_ref, address, _sizes[size] or
                               _size_arg(size), run_array, count,
                               scratch.sink_ref)
    needed = scratch.sink.written
    drawn = scratch.buffer[:needed] if status == 0 else None
    if keep:
        _scratch_pool.append(scratch)
    if drawn is not None:
        # Lines and HTML hold ASCII alone: their attribute strings are
        # SGR sequences.
        return drawn.decode("ascii") if as_str else drawn
    if status != errno.ENOBUFS:
        raise _error(status, form, size)
    return _draw_into(library, options_ref, address, size, run_array, nruns,
                      _Sink(), needed, form, as_str)


def _draw_into(library, options_ref, address, size, runs, nruns, sink,
               capacity, form, as_str):
    """Draws into a new bytes object (or, as_str, an ASCII str) of
    `capacity` bytes, shrunk in place to what was drawn: no copy, and
    pages never written are never used."""
    if capacity > sys.maxsize - 64:
        raise MemoryError("a dump of %d bytes" % capacity)
    in_place = as_str and _STR_IN_PLACE
    if in_place:
        raw = ctypes.c_void_p(_str_new(capacity, _ASCII_MAX))  # MemoryError
        resize = _str_resize
        sink.buffer = _str_data(raw, None)
    else:
        raw = ctypes.c_void_p(_bytes_new(None, capacity))  # MemoryError
        resize = _bytes_resize
        sink.buffer = _bytes_data(raw)
    try:
        sink.capacity = capacity
        status = library.draw(options_ref, address, size, runs, nruns,
                              ctypes.byref(sink))
        if status != 0:
            raise _error(status, form, size)
        if sink.written != capacity:
            # On failure the object is freed and the pointer cleared
            # (bytes) or left as it was (str).
            resize(ctypes.byref(raw), sink.written)
    except BaseException:
        if raw.value:
            _decref(raw)
        raise
    drawn = _made_object(raw)
    if as_str and not in_place:
        return drawn.decode("ascii")
    return drawn


def render(data, width=16, runs=(), *, form="moves", color=True, offset=0,
           squeeze=False):
    """Returns the dump of `data`, `width` bytes a row, as bytes.

    `data` is bytes, bytearray, memoryview, mmap or any object with the
    buffer interface, of any size. `runs` is a sequence of (offset, attr)
    with increasing offsets: from each offset on, bytes are drawn with attr
    (str, encoded as UTF-8, or bytes).

    form="moves" (the default) gives the bytes scribyte() writes: cursor
    moves for a VT terminal, always coloured, offsets from 0, at most
    2**31 - 1 bytes (OverflowError past that). form="lines" gives one line
    a row, ending in a line feed, offsets shown from `offset`; plain with
    color=False, and with squeeze=True a run of rows equal to the row
    before is one line "*". Its attribute strings must be SGR sequences
    alone. form="html" gives the same lines in an HTML <pre> block, each
    stretch of one rendition in a <span> of classes, after a <style>
    element (none with color=False); options and attribute strings as in
    the lines form. The block's colours are the page's CSS properties
    --scribyte-fg and --scribyte-bg (black on white unless set), and class
    scribyte-dark or scribyte-light on it or around it picks a look.

    Refused before anything is drawn: a width below 1, negative or not
    increasing run offsets, a negative offset, an attribute with a NUL or
    (lines, html) other than SGR sequences, options the moves form does not have
    (ValueError); a width above 2**31 - 1, offsets past 2**64 - 1
    (OverflowError); a width that is a bool or no integer, an attribute
    that is not str or bytes, data that is not a buffer (TypeError). Empty
    data draws nothing: b"" (in HTML, the empty block).
    """
    options, options_ref = _options(width, form, color, offset, squeeze)
    if runs != ():
        table, nruns, keep = _runs(runs, _size_of(data), options[1] != _MOVES)
    else:
        table, nruns, keep = None, 0, None
    drawn = _draw(data, options, options_ref, table, nruns)
    del keep  # the runs' table and strings, alive until here
    return drawn


def _render_repeated(data, width, unit, size, count, *, offset=0):
    """render(data, width, runs, form="lines", offset=offset) in colour,
    where the runs are `unit`, the runs of one element of `size` bytes
    (offsets from 0, the first at 0), over `count` elements one after the
    other, a next element's first run left out where it repeats the last:
    the runs of an array of structs, laid out by array slices instead of
    a step per run. For the debugger commands' arrays of many structs."""
    options, options_ref = _options(width, "lines", True, offset, False)
    table, nruns, keep = _runs(unit, size, True)  # checks the unit once
    first = 1 if unit and unit[0][1] == unit[-1][1] else 0
    repeat = nruns - first
    if count > 1 and repeat > 0 and nruns == len(unit) and _WORDS:
        words = keep[0]
        total = nruns + (count - 1) * repeat
        whole = array.array("Q", bytes(16 * total))
        whole[:2 * nruns] = words
        for j in range(repeat):
            at = 2 * (nruns + j)
            whole[at::2 * repeat] = array.array(
                "Q", range(size + words[2 * (first + j)], count * size, size))
            whole[at + 1::2 * repeat] = \
                array.array("Q", [words[2 * (first + j) + 1]]) * (count - 1)
        # Runs at or past the data's end are never met: left out.
        total = bisect.bisect_left(whole[0::2], _size_of(data))
        table, nruns, keep = whole.buffer_info()[0], total, (whole, keep)
    elif count > 1:
        table, nruns, keep = _runs(
            list(unit) + [(k * size + o, a) for k in range(1, count)
                          for o, a in unit[first:]], _size_of(data), True)
    drawn = _draw(data, options, options_ref, table, nruns)
    del keep  # the runs' table and strings, alive until here
    return drawn


# text()'s arguments of the call before (plain ints and bools only) and
# their checked options, replaced whole by each call that differs.
_text_last = (object(),) * 4 + (None,)


def text(data, width=16, runs=(), *, color=False, offset=0, squeeze=False):
    """Returns the lines of the dump of `data` as a str: plain unless
    color=True (then with the SGR sequences of the runs). Arguments and
    refusals are those of render(form="lines")."""
    global _text_last
    last = _text_last
    if width is last[0] and offset is last[1] and color is last[2] and \
            squeeze is last[3]:
        # The very objects of the call before, checked then.
        options, options_ref = last[4]
    else:
        options, options_ref = made = _options(width, "lines", color, offset,
                                               squeeze)
        if type(width) is int and type(offset) is int and \
                type(color) is bool and type(squeeze) is bool:
            _text_last = (width, offset, color, squeeze, made)
    if runs == ():
        if type(data) is bytes and 0 < len(data) <= _SCRATCH_INPUT:
            return _draw_small(_loaded or _library(), options_ref, data,
                               len(data), None, 0, _LINES, True)
        return _draw(data, options, options_ref, None, 0, True)
    table, nruns, keep = _runs(runs, _size_of(data), True)
    drawn = _draw(data, options, options_ref, table, nruns, True)
    del keep  # the runs' table and strings, alive until here
    return drawn


class View:
    """A dump shown by what displays it: a notebook (Jupyter, IPython)
    shows its HTML, print() and repr() its plain lines.

        scribyte.view(packet, 8, [(4, "\\033[7m")])    # the cell's result

    The arguments are those of render(form="html"); `look` "dark" or
    "light" puts the block in an element of that look (None: the page's
    own colours, black on white unless it sets --scribyte-fg and
    --scribyte-bg). They are checked at once, with render()'s refusals.
    `data` is kept, not copied, and drawn each time the view is shown:
    a bytearray changed since shows its new bytes.
    """

    __slots__ = ("data", "width", "runs", "offset", "squeeze", "color",
                 "look")

    _LOOKS = {None: None, "dark": "scribyte-dark", "light": "scribyte-light"}

    def __init__(self, data, width=16, runs=(), *, offset=0, squeeze=False,
                 color=True, look=None):
        if look not in self._LOOKS:
            raise ValueError("look %r is not None, 'dark' or 'light'"
                             % (look,))
        runs = tuple(runs)
        _options(width, "html", color, offset, squeeze)
        _runs(runs, _size_of(data), True)
        self.data = data
        self.width = width
        self.runs = runs
        self.offset = offset
        self.squeeze = squeeze
        self.color = color
        self.look = look

    def _draw(self, form, color):
        options, options_ref = _options(self.width, form, color, self.offset,
                                        self.squeeze)
        table, nruns, keep = _runs(self.runs, _size_of(self.data), True)
        drawn = _draw(self.data, options, options_ref, table, nruns, True)
        del keep  # the runs' table and strings, alive until here
        return drawn

    def html(self):
        """The HTML of the dump, as a str."""
        drawn = self._draw("html", self.color)
        look = self._LOOKS[self.look]
        if look is None:
            return drawn
        return '<div class="%s">%s</div>' % (look, drawn)

    def __str__(self):
        return self._draw("lines", False)

    __repr__ = __str__

    def _repr_html_(self):
        return self.html()

    def _repr_mimebundle_(self, include=None, exclude=None):
        return {"text/html": self.html(), "text/plain": str(self)}


view = View


def _offset_digits(last_row_offset):
    return max(8, len("%X" % last_row_offset))


def fit_width(columns, size=0, offset=0):
    """The bytes a row that fit a terminal `columns` wide: 16, or 8, 4, 2
    or 1 where a row of 16 does not fit. A row w bytes wide takes 4w + 8
    columns and its offset's digits: 8, more for an offset past 4 GiB
    (reckoned for the last row of `size` bytes from `offset`)."""
    for width in (16, 8, 4, 2):
        last = offset + max(size - 1, 0) // width * width
        if 4 * width + 8 + _offset_digits(last) <= columns:
            return width
    return 1


def _terminal_columns(file):
    """The columns of the terminal `file` writes to, or None when it is no
    terminal."""
    try:
        if not file.isatty():
            return None
        return os.get_terminal_size(file.fileno()).columns
    except (AttributeError, ValueError, OSError, io.UnsupportedOperation):
        return None


def _isatty(file):
    try:
        return bool(file.isatty())
    except (AttributeError, ValueError, OSError):
        return False


def dump(data, width=None, runs=(), file=None, *, color=None, form=None,
         offset=0, squeeze=False):
    """Draws `data` on `file` (default sys.stdout), one line a row.

    width=None fits the rows to the terminal the file writes to (16 bytes,
    or 8, 4, 2 or 1 below 80 columns), else 16. color=None colours the
    dump when the file is a terminal and NO_COLOR is unset or empty.
    form="moves" writes the cursor-move form instead, which ends without a
    line feed (print one before the next prompt); form="html" the HTML
    form, 16 bytes a row and coloured unless width and color say
    otherwise. The other arguments and
    the refusals are those of render(); nothing is written when the dump
    is refused.

    The bytes go through the file's binary buffer when it has one, after
    its text layer is flushed, so the dump lands in order with what was
    printed before it. All of them are written, or an error raised: a
    binary file that takes part of them is given the rest, and one that
    would block (a raw file's None, BlockingIOError) is waited on until
    its descriptor can take more. A text file with no binary side
    (io.TextIOBase) is given a str the same way; any other object with a
    write() of str, one str.
    """
    if file is None:
        file = sys.stdout
    if form is None:
        form = "lines"
    if color is None:
        # The moves form has no plain look, and HTML is for pages, whose
        # colours no terminal setting governs.
        no_color = os.environ.get("NO_COLOR", "")
        color = form == "moves" or form == "html" or \
            (not no_color and _isatty(file))
    if width is None:
        columns = None if form == "html" else _terminal_columns(file)
        width = 16 if columns is None else \
            fit_width(columns, _size_of(data), offset)
    drawn = render(data, width, runs, form=form, color=color, offset=offset,
                   squeeze=squeeze)
    binary = getattr(file, "buffer", None)
    if binary is not None:
        file.flush()
        _write_all(binary, drawn)
    elif isinstance(file, (io.RawIOBase, io.BufferedIOBase)):
        _write_all(file, drawn)
    elif isinstance(file, io.TextIOBase):
        _write_all(file, drawn.decode("utf-8", "replace"))
    else:
        # Any object with a write() that takes a str, as print() takes it;
        # what it returns means nothing known.
        file.write(drawn.decode("utf-8", "replace"))


def _wait_writable(file, written):
    """Returns once `file` can take more bytes; BlockingIOError when it
    has no file descriptor to wait on."""
    try:
        fd = file.fileno()
    except (AttributeError, OSError, ValueError):
        raise BlockingIOError(errno.EAGAIN, "the file would block and has no "
                              "file descriptor to wait on", written) from None
    if hasattr(select, "poll"):
        waiting = select.poll()
        waiting.register(fd, select.POLLOUT)
        waiting.poll()
    else:
        select.select([], [fd], [])


def _write_all(file, drawn):
    """Writes all of `drawn` (bytes, or a str for a text file) to a file,
    or raises. A file may take part of it (the rest is written next); a
    raw one may take nothing, returning None (the call waits until the
    file can take more); a buffered one that would block raises
    BlockingIOError, saying how much it took."""
    raw = isinstance(file, io.RawIOBase)
    total = len(drawn)
    done = 0
    rest = drawn  # the first write gets the bytes object itself
    view = None
    while True:
        try:
            count = file.write(rest)
        except BlockingIOError as error:
            done += error.characters_written
            if done >= total:
                return  # all taken, some of it still in the file's buffer
            _wait_writable(file, done)
            count = 0
        else:
            if count is None:
                if not raw:
                    return  # a writer that counts nothing has taken it all
                _wait_writable(file, done)
                count = 0
            elif isinstance(count, bool) or not isinstance(count, int):
                if raw:
                    raise TypeError("%r.write() returned %r, not a count"
                                    % (file, count))
                return
            elif count < 0 or count > total - done or count == 0 < total:
                raise OSError("%r.write() returned %d for %d bytes"
                              % (file, count, total - done))
        done += count
        if done >= total:
            return
        if view is None:
            view = drawn if type(drawn) is str else memoryview(drawn)
        rest = view[done:]
