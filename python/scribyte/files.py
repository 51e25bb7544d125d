# SPDX-License-Identifier: MIT
"""A file's bytes read as a type: the debugger commands' `-f`.

    scribyte -f FILE[@OFFSET] TYPE        one TYPE from OFFSET (default 0)
    scribyte -f FILE[@OFFSET] TYPE[N]     N of them, one after the other
    scribyte -f FILE[@OFFSET] TYPE[]      as many whole ones as the file holds

The front end finds TYPE in the program's debug information (no process
is needed) and lays it out as for memory; this module reads the words
and the file. OFFSET is a number, decimal or 0x hexadecimal; a FILE
whose name ends in @ and a number is named as FILE@0.
"""

import os
import re
import stat

from . import layout as _layout

ALL = "all"  # TYPE[]: as many elements as fit


def split_file(text):
    """FILE[@OFFSET] as (path, offset)."""
    at = text.rfind("@")
    if at > 0:
        try:
            offset = int(text[at + 1:], 0)
        except ValueError:
            pass
        else:
            if offset < 0:
                raise _layout.Error("-f %s: the offset is negative" % text)
            return text[:at], offset
    return text, 0


def split_type(text):
    """TYPE, TYPE[N] or TYPE[] as (TYPE, None, N or ALL)."""
    text = " ".join(text.split())
    match = re.match(r"^(.*?\S)\s*\[([^\[\]]*)\]$", text)
    if match is None:
        return text, None
    name, count = match.group(1), match.group(2).strip()
    if not count:
        return name, ALL
    try:
        number = int(count, 0)
    except ValueError:
        raise _layout.Error("TYPE %s: the count %s is not a whole number"
                            % (text, count))
    if number < 1:
        raise _layout.Error("TYPE %s: the count must be 1 or more" % text)
    return name, number


def read(path, offset, element_size, count, type_name):
    """The bytes to show and the number of elements they hold: one
    element when `count` is None. Refuses what is not a regular file
    (a pipe or a terminal would wait for bytes that may never come), an
    offset past the end, and a file too short for one element or for N."""
    if element_size <= 0:
        raise _layout.Error("TYPE %s has no size: is it a complete type?"
                            % type_name)
    shown = os.path.expanduser(path)
    try:
        # Not blocking: opening a FIFO would wait for a writer.
        handle = os.open(shown, os.O_RDONLY | os.O_NONBLOCK)
        with open(handle, "rb") as source:
            info = os.fstat(source.fileno())
            if not stat.S_ISREG(info.st_mode):
                raise _layout.Error("FILE %s is not a regular file" % path)
            size = info.st_size
            if offset > size:
                raise _layout.Error("FILE %s: the offset %d is past its end "
                                    "(it has %d byte%s)" % (
                                        path, offset, size,
                                        "" if size == 1 else "s"))
            left = size - offset
            elements = left // element_size if count == ALL else count or 1
            need = elements * element_size
            if elements == 0 or need > left:
                wanted = type_name if count in (None, ALL) \
                    else "%s[%d]" % (type_name, count)
                raise _layout.Error(
                    "FILE %s has %d byte%s from offset %d, fewer than %s "
                    "needs (%d)" % (path, left, "" if left == 1 else "s",
                                    offset, wanted,
                                    element_size if elements == 0 else need))
            _layout.check_length(need, "TYPE %s" % type_name)
            source.seek(offset)
            data = source.read(need)
    except OSError as error:
        raise _layout.Error("FILE %s: %s" % (path, error.strerror or error))
    if len(data) != need:
        raise _layout.Error("FILE %s: it got shorter while it was read" % path)
    return data, elements, left - need


def header(file_text, type_name, size, offset):
    return "%s: %s, %d byte%s from offset %d\n" % (
        file_text, type_name, size, "" if size == 1 else "s", offset)


def leftover(count, left, offset, element_size, type_name):
    """The line that names the bytes TYPE[] leaves out."""
    if not left:
        return ""
    return "%d byte%s left over at offset %d, after %d whole element%s: fewer " \
        "than one %s (%d bytes)\n" % (left, "" if left == 1 else "s",
                                       offset + count * element_size, count,
                                       "" if count == 1 else "s", type_name,
                                       element_size)
