"""Coloured hexadecimal dumps from Python, drawn by libscribyte.

    import scribyte
    scribyte.dump(packet)                                    # default colours
    scribyte.dump(packet, 8, runs=[(4, "\\033[7m"), (8, "\\033[1;34m")])
    data = scribyte.render(packet, 16)                       # the bytes alone

A run (offset, attr) says: from this offset on, draw with this attribute
string. Bytes before the first run are drawn in DEFAULT_ATTR. The runs
become the change list of one call to the C library, which draws the dump;
this module only carries its bytes.

The library is looked for, in order: beside this file; in the library
directory of the prefix this module was installed into; on the loader's
search path (LD_LIBRARY_PATH, the system directories). SCRIBYTE_LIBRARY,
when set, names the one file to load instead.
"""

import ctypes
import io
import operator
import os
import platform
import sys
import threading

__all__ = ["DEFAULT_ATTR", "render", "dump"]

DEFAULT_ATTR = "\033[1;34m"

SONAME = "libscribyte.so.1"
INT_MAX = 2**31 - 1

# ctypes refuses calls with more than 1024 arguments; the first four are
# the fixed ones, and each change takes two.
_CTYPES_MAX_PAIRS = (1024 - 4) // 2
# libffi counts the bytes of stack arguments in an unsigned int: 16 a pair.
_FFI_MAX_PAIRS = 2**32 // 16 - 4096

_lock = threading.Lock()
_loaded = None


def _places():
    named = os.environ.get("SCRIBYTE_LIBRARY")
    if named:
        return [named]
    here = os.path.dirname(os.path.abspath(__file__))
    places = [os.path.join(here, SONAME)]
    try:
        from . import _libdir  # written by the install rules
    except ImportError:
        pass
    else:
        places.append(os.path.normpath(
            os.path.join(here, _libdir.LIBDIR, SONAME)))
    places.append(SONAME)  # a bare name: the loader's search path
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
    raise OSError("cannot load %s; looked in: %s; set SCRIBYTE_LIBRARY to "
                  "its path" % (SONAME, "; ".join(failures)))


class _Library:
    def __init__(self):
        self.dll = _load()
        self.scribyte = self.dll.scribyte
        self.scribyte.restype = ctypes.c_int
        # Looked up in the global scope, as the library's own reference to
        # `stdout` is: an executable that uses `stdout` holds the one copy
        # everybody sees, and libc's own definition would be a stale one.
        process = ctypes.CDLL(None)
        self.stdout = ctypes.c_void_p.in_dll(process, "stdout")
        self.open_memstream = process.open_memstream
        self.open_memstream.restype = ctypes.c_void_p
        self.open_memstream.argtypes = [ctypes.POINTER(ctypes.c_void_p),
                                        ctypes.POINTER(ctypes.c_size_t)]
        self.fclose = process.fclose
        self.fclose.argtypes = [ctypes.c_void_p]
        self.free = process.free
        self.free.argtypes = [ctypes.c_void_p]
        self.ffi = _Ffi.find()


def _library():
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _Library()
        return _loaded


class _Ffi:
    """libffi, the one ctypes itself uses, for change lists longer than a
    ctypes call takes. Its constants are those of x86-64 System V."""

    FFI_UNIX64 = 2

    def __init__(self, dll):
        self.prep_cif_var = dll.ffi_prep_cif_var
        self.prep_cif_var.restype = ctypes.c_int
        self.prep_cif_var.argtypes = [ctypes.c_void_p, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint,
                                      ctypes.c_void_p, ctypes.c_void_p]
        self.call = dll.ffi_call
        self.call.restype = None
        self.call.argtypes = [ctypes.c_void_p] * 4
        self.pointer = ctypes.addressof(
            ctypes.c_char.in_dll(dll, "ffi_type_pointer"))
        self.sint = ctypes.addressof(
            ctypes.c_char.in_dll(dll, "ffi_type_sint32"))

    @classmethod
    def find(cls):
        if sys.platform != "linux" or platform.machine() != "x86_64":
            return None
        try:
            with open("/proc/self/maps") as maps:
                paths = {line.split(None, 5)[-1].strip() for line in maps}
        except OSError:
            return None
        for path in sorted(paths):
            if os.path.basename(path).startswith("libffi.so"):
                try:
                    return cls(ctypes.CDLL(path))
                except (OSError, AttributeError):
                    return None
        return None


def _changes(runs, size):
    """The runs as (mark, [attr, next, attr, next, ..., -1]) for the C
    call; runs at or past `size` are never met and are left out."""
    marks = []
    attrs = []
    previous = None
    for index, run in enumerate(runs):
        try:
            offset, attr = run
        except (TypeError, ValueError):
            raise TypeError("run %d: %r is not an (offset, attr) pair"
                            % (index, run)) from None
        offset = operator.index(offset)
        if offset < 0:
            raise ValueError("run %d: offset %d is negative" % (index, offset))
        if previous is not None and offset <= previous:
            raise ValueError("run %d at offset %d does not follow run %d at "
                             "offset %d; offsets must increase"
                             % (index, offset, index - 1, previous))
        previous = offset
        if isinstance(attr, str):
            attr = attr.encode("utf-8")
        elif not isinstance(attr, bytes):
            raise TypeError("run %d: attribute %r is not str or bytes"
                            % (index, attr))
        if b"\0" in attr:
            raise ValueError("run %d: attribute %r holds a NUL byte, which "
                             "would end it early" % (index, attr))
        if offset < size:
            marks.append(offset)
            attrs.append(attr)
    return marks, attrs


def render(data, width=16, runs=()):
    """Returns the bytes libscribyte draws for `data`, `width` bytes a row.

    `data` is bytes, bytearray, memoryview or any object with the buffer
    interface. `runs` is a sequence of (offset, attr) with increasing
    offsets: from each offset on, bytes are drawn with attr (str, encoded
    as UTF-8, or bytes), written out unchanged in front of every cell.

    Refused before anything is drawn: a width below 1, or negative or not
    increasing offsets (ValueError); more than 2**31 - 1 bytes, or a width
    above that (OverflowError); an attribute that is not str or bytes
    (TypeError). Empty data draws nothing: b"".

    The bytes are captured by pointing the C library's `stdout` at a memory
    stream for the length of the call, under a lock of this module. Other
    C-level writes to standard output made by other threads during that
    call would be captured with them (Python's own sys.stdout is not
    affected: it writes to the file descriptor, not through `stdout`).
    """
    view = memoryview(data)
    size = view.nbytes
    width = operator.index(width)
    if width < 1:
        raise ValueError("width %d is below 1" % width)
    if width > INT_MAX:
        raise OverflowError("width %d is more than %d" % (width, INT_MAX))
    if size > INT_MAX:
        raise OverflowError("%d bytes, more than the %d that one dump can "
                            "count" % (size, INT_MAX))
    marks, attrs = _changes(runs, size)
    if size == 0:
        return b""
    if len(marks) > _FFI_MAX_PAIRS:
        raise OverflowError("%d changes, more than the %d one call can take"
                            % (len(marks), _FFI_MAX_PAIRS))

    if isinstance(data, bytes):
        buffer = data
    elif view.readonly or not view.c_contiguous:
        buffer = view.tobytes()
    else:
        buffer = (ctypes.c_char * size).from_buffer(view.cast("B"))
    mark = marks[0] if marks else -1
    nexts = marks[1:] + [-1]

    library = _library()
    if len(marks) > _CTYPES_MAX_PAIRS and library.ffi is None:
        raise OverflowError("%d changes need libffi, which this process has "
                            "not loaded; at most %d without it"
                            % (len(marks), _CTYPES_MAX_PAIRS))
    with _lock:
        where = ctypes.c_void_p()
        length = ctypes.c_size_t()
        memory = library.open_memstream(ctypes.byref(where),
                                        ctypes.byref(length))
        if not memory:
            raise MemoryError("open_memstream failed")
        saved = library.stdout.value
        library.stdout.value = memory
        try:
            if len(marks) <= _CTYPES_MAX_PAIRS:
                arguments = []
                for attr, after in zip(attrs, nexts):
                    arguments += [ctypes.c_char_p(attr), ctypes.c_int(after)]
                library.scribyte(buffer, ctypes.c_int(size),
                                 ctypes.c_int(width), ctypes.c_int(mark),
                                 *arguments)
            else:
                _call_long(library, buffer, size, width, mark, attrs, nexts)
        finally:
            library.stdout.value = saved
            library.fclose(memory)
            try:
                drawn = ctypes.string_at(where.value, length.value)
            finally:
                library.free(where.value)
    return drawn


def _call_long(library, buffer, size, width, mark, attrs, nexts):
    """The call through libffi, on a thread of its own whose stack holds
    the change list: libffi copies every argument onto the stack."""
    ffi = library.ffi
    count = len(attrs)
    total = 4 + 2 * count
    types = (ctypes.c_void_p * total)()
    types[0] = ffi.pointer
    types[1] = types[2] = types[3] = ffi.sint
    types[4::2] = [ffi.pointer] * count
    types[5::2] = [ffi.sint] * count

    strings = (ctypes.c_char_p * count)(*attrs)
    offsets = (ctypes.c_int * count)(*nexts)
    base = ctypes.c_void_p(ctypes.cast(buffer, ctypes.c_void_p).value)
    fixed = (ctypes.c_int * 3)(size, width, mark)
    values = (ctypes.c_void_p * total)()
    values[0] = ctypes.addressof(base)
    values[1:4] = [ctypes.addressof(fixed) + 4 * i for i in range(3)]
    first = ctypes.addressof(strings)
    values[4::2] = range(first, first + 8 * count, 8)
    first = ctypes.addressof(offsets)
    values[5::2] = range(first, first + 4 * count, 4)

    cif = ctypes.create_string_buffer(256)  # an ffi_cif is 32 bytes here
    status = ffi.prep_cif_var(cif, ffi.FFI_UNIX64, 4, total, ffi.sint, types)
    if status != 0:
        raise OverflowError("libffi cannot prepare a call with %d changes "
                            "(status %d)" % (count, status))
    result = ctypes.c_uint64()
    function = ctypes.cast(library.scribyte, ctypes.c_void_p)

    def call():
        ffi.call(cif, function, ctypes.byref(result), values)

    # The arguments, the library's own 16 KiB of scratch, and room to spare.
    stack = 16 * total + (1 << 20)
    previous = threading.stack_size(stack)  # for the threads started now
    try:
        worker = threading.Thread(target=call, name="scribyte")
        try:
            worker.start()
        except RuntimeError as error:
            raise MemoryError("no thread with a %d-byte stack for %d "
                              "changes: %s" % (stack, count, error))
    finally:
        threading.stack_size(previous)
    worker.join()


def dump(data, width=16, runs=(), file=None):
    """Draws `data` on `file` (default sys.stdout) as render() does.

    The bytes go through the file's binary buffer when it has one, after
    its text layer is flushed, so the dump lands in order with what was
    printed before it. Like the C call, the dump ends without a line feed:
    print one before the next prompt. Refusals are those of render().
    """
    drawn = render(data, width, runs)
    if file is None:
        file = sys.stdout
    binary = getattr(file, "buffer", None)
    if binary is not None:
        file.flush()
        binary.write(drawn)
    elif isinstance(file, (io.RawIOBase, io.BufferedIOBase)):
        file.write(drawn)
    else:
        file.write(drawn.decode("utf-8", "replace"))
