# SPDX-License-Identifier: MIT
"""What changed since the last stop: the debugger commands' `-d`.

A front end keeps one Remembered for each process it can dump: the
bytes every `-d` showed, by address range. The next `-d` of the same
range compares what it reads with them:

    old = remembered.swap(owner, address, data)
    spans = changed_spans(old, data)          # None the first time
    text = draw(data, width, layout.pattern(), colour, offset, spans)
    notes = field_notes(layout, old, data, value_text, is_signed, colour,
                        spans=spans)
    text += layout.legend(colour, notes) + summary(spans, size, offset)

A changed byte is drawn in MARK written after its field's own string,
the rendition the command-line tool's --diff gives a differing byte: its
parameters win where they set the same thing (red, bold), the rest of
the field's rendition shows under it (the padding's dim, say). Without
colour, under each row that holds a changed byte comes a marker line as
--diff draws it: "^^" under each changed pair and "^" under each changed
character, so that a log and grep show the changes too.
"""

import bisect
import math
import re

from . import DEFAULT_ATTR  # the draw library's own colour of a byte
from . import layout as _layout
from .layout import RESET

MARK = "\033[1;4;31m"     # bold, underlined, red: the tool's --diff mark

# How many changed elements of an array of structs the legend names,
# field by field; the rest are counted.
LISTED = 8
# Longest value the legend quotes; a longer one is cut, with "...".
VALUE_WIDTH = 60


class Remembered:
    """The bytes the last `-d` of each address range showed, for one
    process: another owner (a process started again, another process)
    forgets them all, since its addresses may hold anything."""

    def __init__(self):
        self._owner = None
        self._ranges = {}

    def forget(self):
        self._owner = None
        self._ranges.clear()

    def swap(self, owner, address, data):
        """Remembers `data` as the bytes at `address` and gives back what
        the last `-d` of the same range (address and length) by the same
        owner saw, or None."""
        if owner != self._owner:
            self.forget()
            self._owner = owner
        key = (address, len(data))
        old = self._ranges.get(key)
        self._ranges[key] = bytes(data)
        return old


def changed_spans(old, new):
    """The runs of bytes that differ, as [(start, end), ...], or None
    when there is nothing to compare with."""
    if old is None:
        return None
    spans = []
    for base in range(0, len(new), _BLOCK):
        old_block, new_block = old[base:base + _BLOCK], new[base:base + _BLOCK]
        if old_block == new_block:
            continue  # most of a large range is as it was
        # Where the bytes differ their exclusive or is not zero: made as
        # one number and found by one search, not by a step per byte.
        differ = (int.from_bytes(old_block, "big") ^
                  int.from_bytes(new_block, "big")).to_bytes(len(new_block),
                                                             "big")
        for match in _NOT_ZERO.finditer(differ):
            start, end = base + match.start(), base + match.end()
            if spans and spans[-1][1] == start:  # on from the block before
                start = spans.pop()[0]
            spans.append((start, end))
    return spans


_BLOCK = 1 << 16
_NOT_ZERO = re.compile(rb"[^\x00]+")


def mark_runs(runs, spans, size):
    """The colour runs (offset, attribute) with MARK behind the string
    of every changed byte."""
    runs = [run for run in runs if run[0] < size]
    if not spans:
        return runs
    starts = [offset for offset, _ in runs]
    cuts = sorted(set([0] + starts + [s for s, _ in spans] +
                      [e for _, e in spans if e < size]))
    span_starts = [s for s, _ in spans]
    marked = []
    for at in cuts:
        k = bisect.bisect_right(starts, at) - 1
        attr = runs[k][1] if k >= 0 else DEFAULT_ATTR
        j = bisect.bisect_right(span_starts, at) - 1
        if j >= 0 and at < spans[j][1]:
            attr += MARK
        if not marked or marked[-1][1] != attr:
            marked.append((at, attr))
    return marked


def marker_line(row_offset, width, columns):
    """The line under a row labelled `row_offset`: "^^" under the pair
    and "^" under the character of each byte of the row in `columns`,
    where the tool's --diff draws them; blanks at the end left out."""
    shift = max(8, len("%x" % row_offset)) - 8
    line = [" "] * (4 * width + 16 + shift)
    for k in columns:
        pair = 12 + shift + 3 * k
        line[pair] = line[pair + 1] = line[3 * width + 14 + shift + k] = "^"
    return "".join(line).rstrip() + "\n"


def draw(data, width, runs, colour, offset, spans):
    """The dump's lines, the changed bytes marked: in colour by MARK,
    else by marker lines under their rows. `runs` is a list of (offset,
    attribute) or a layout.Pattern."""
    if colour:
        if not spans:
            return _layout.render(data, width, runs, True, offset)
        if not isinstance(runs, _layout.Pattern):
            return _layout.render(data, width, mark_runs(runs, spans,
                                                         len(data)),
                                  True, offset)
        return _draw_marked_pattern(data, width, runs, offset, spans)
    if not spans:
        return _layout.render(data, width, (), False, offset)
    rows = {}
    for start, end in spans:
        for at in range(start, end):
            rows.setdefault(at // width, []).append(at % width)
    # One line a row: the marker lines go in after theirs.
    lines = [line + "\n" for line in
             _layout.render(data, width, (), False, offset).split("\n")[:-1]]
    out = []
    done = 0
    for row in sorted(rows):
        out.extend(lines[done:row + 1])
        out.append(marker_line(offset + row * width, width, rows[row]))
        done = row + 1
    out.extend(lines[done:])
    return "".join(out)


# Blocks with changes this close are drawn as one: a draw call costs as
# much as listing and marking the runs of about so many bytes.
_GAP = 256


def _draw_marked_pattern(data, width, pattern, offset, spans):
    """The coloured dump of an array of structs with changes: drawn from
    the pattern, then the rows of each block of whole rows and elements
    that holds a change drawn again, from its runs listed and marked.
    Each row is one line of its own in the lines form, so the lines of a
    block take the place of the same rows' lines."""
    step = width * pattern.size // math.gcd(width, pattern.size) \
        if pattern.size else len(data)
    regions = []  # (first, end) of the blocks that hold a change
    for start, end in spans:
        first, last = start // step * step, min(-(-end // step) * step,
                                                 len(data))
        if regions and regions[-1][1] + _GAP >= first:
            regions[-1] = (regions[-1][0], max(regions[-1][1], last))
        else:
            regions.append((first, last))
    lines = _layout.render(data, width, pattern, True, offset).split("\n")
    k = 0
    for first, end in regions:
        inside = []
        while k < len(spans) and spans[k][0] < end:
            inside.append((spans[k][0] - first, spans[k][1] - first))
            k += 1
        runs = pattern.runs(-(-(end - first) // pattern.size))
        row = first // width
        marked = _layout.render(data[first:end], width,
                                mark_runs(runs, inside, end - first), True,
                                offset + first).split("\n")[:-1]
        lines[row:row + len(marked)] = marked
    return "\n".join(lines)


def summary(spans, size, offset):
    """The last line: what -d found, or that it had nothing to compare
    with."""
    if spans is None:
        return ("first -d of these %d byte%s: shown unmarked, the next -d "
                "marks what changed\n" % (size, "" if size == 1 else "s"))
    if not spans:
        return "no byte changed since the last -d\n"
    count = sum(end - start for start, end in spans)
    return "%d byte%s changed in %d run%s since the last -d, the first at " \
        "0x%08X\n" % (count, "" if count == 1 else "s", len(spans),
                      "" if len(spans) == 1 else "s", offset + spans[0][0])


def _dimensions(shape, field):
    """The arrays around each place of a field in the object, outermost
    first, as (count, stride): the object's own dimensions when it is an
    array of structs, then those of the field's repeats."""
    counts = []
    if shape.unit.kind in (_layout.STRUCT, _layout.UNION):
        counts = _layout._innermost(shape.type)[1]
    strides = []
    stride = shape.unit_size
    for count in reversed(counts):
        strides.append((count, stride))
        stride *= count
    return list(reversed(strides)) + list(field.repeats)


def _over(dimensions, first, size, spans, ends):
    """The places of a field of `size` bytes whose first is at `first`
    plus a stride of each dimension, that hold a byte of a span: (the
    indexes, the offset), in the order of the offsets. `ends` are the
    spans' ends. Only the elements over a span are looked at, level by
    level: the elements of an array do not overlap, and each keeps its
    places within its stride."""
    if not dimensions:
        k = bisect.bisect_right(ends, first)  # the first span past first
        if k < len(spans) and spans[k][0] < first + size:
            yield (), first
        return
    extents = [size]  # the bytes from a place to the end of the last, by level
    for count, stride in reversed(dimensions):
        extents.append((count - 1) * stride + extents[-1] if count else 0)
    extents.reverse()

    def walk(level, base, indexes):
        if level == len(dimensions):
            yield indexes, base
            return
        count, stride = dimensions[level]
        if stride <= 0:  # elements of no bytes: no place holds a byte
            return
        inner = extents[level + 1]
        k = bisect.bisect_right(ends, base)  # the first span past base
        after = 0  # the first index not yet walked
        while k < len(spans) and spans[k][0] < base + extents[level]:
            start, end = spans[k]
            low = max(after, (start - inner - base) // stride + 1)
            high = min(count, (end - 1 - base) // stride + 1)
            for index in range(low, high):
                yield from walk(level + 1, base + index * stride,
                                indexes + (index,))
            after = max(after, high)
            k += 1

    if extents[0]:
        yield from walk(0, first, ())


def _named(name, indexes):
    """A field's name with the indexes of the elements around it."""
    for depth, index in enumerate(indexes):
        name = name.replace("[%s]" % _layout._letter(depth), "[%d]" % index, 1)
    return name


def _bits(data, field, at):
    whole = int.from_bytes(data[at:at + field.size], "little")
    return (whole >> field.bitpos) & ((1 << field.bitsize) - 1)


def _value(data, field, at, value_text, is_signed, byteorder):
    """A field's value as the debugger prints it, from the bytes."""
    native = field.type.native if field.type is not None else None
    if native is None:
        return "?"
    if field.bitsize:
        number = _bits(data, field, at)
        if is_signed(native) and number >> (field.bitsize - 1):
            number -= 1 << field.bitsize
        raw = number.to_bytes(field.type.size, byteorder, signed=number < 0)
    else:
        raw = bytes(data[at:at + field.size])
    text = " ".join(value_text(native, raw).split())
    if len(text) > VALUE_WIDTH:
        text = text[:VALUE_WIDTH - 3] + "..."
    return text


def field_notes(shape, old, new, value_text, is_signed, colour,
                byteorder="little", spans=None):
    """What the legend says of each field whose value changed: a note
    with its old and new value (`value_text(native type, bytes)` prints
    one as the debugger does), or for a field of the elements of an
    array, the elements it changed in, each on a line of its own. A
    bit-field counts as changed only when its own bits did. `spans` are
    changed_spans(old, new), when known: only the fields over them are
    looked at."""
    if old is None:
        return {}
    if spans is None:
        spans = changed_spans(old, new)
    if not spans:
        return {}
    on, off = (MARK, RESET) if colour else ("", "")
    notes = {}
    ends = [end for _, end in spans]
    for field in shape.fields:
        dimensions = _dimensions(shape, field)
        total = math.prod(count for count, _ in dimensions)
        changed = []
        for indexes, at in _over(dimensions, field.offset, field.size, spans,
                                 ends):
            if field.bitsize:
                differs = _bits(old, field, at) != _bits(new, field, at)
            else:
                differs = old[at:at + field.size] != new[at:at + field.size]
            if differs:
                changed.append((indexes, at))
        if not changed:
            continue

        def change(at):
            return "%s -> %s" % (
                _value(old, field, at, value_text, is_signed, byteorder),
                _value(new, field, at, value_text, is_signed, byteorder))
        if total == 1:
            notes[field.index] = ("%schanged: %s%s" % (on, change(changed[0][1]),
                                                       off), ())
            continue
        lines = ["%s%s: %s%s" % (on, _named(field.name, indexes), change(at),
                                 off)
                 for indexes, at in changed[:LISTED]]
        if len(changed) > LISTED:
            lines.append("... and %d more" % (len(changed) - LISTED))
        notes[field.index] = ("%schanged in %d of %d elements:%s"
                              % (on, len(changed), total, off), lines)
    # Padding holds no value, but a write into it is worth seeing.
    elements = [(shape.count, shape.unit_size)] if shape.count > 1 else []
    for start, length in shape.holes():
        if any(True for _ in _over(elements, start, length, spans, ends)):
            notes[("padding", start)] = ("%schanged%s" % (on, off), ())
    return notes
