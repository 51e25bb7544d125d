# SPDX-License-Identifier: MIT
"""What changed since the last stop: the debugger commands' `-d`.

A front end keeps one Remembered for each process it can dump: the
bytes every `-d` showed, by address range. The next `-d` of the same
range compares what it reads with them:

    old = remembered.swap(owner, address, data)
    spans = changed_spans(old, data)          # None the first time
    text = draw(data, width, layout.runs(), colour, offset, spans)
    notes = field_notes(layout, old, data, value_text, is_signed, colour)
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
import itertools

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
    block = 4096
    for base in range(0, len(new), block):
        if old[base:base + block] == new[base:base + block]:
            continue  # most of a large range is as it was
        for at in range(base, min(base + block, len(new))):
            if old[at] != new[at]:
                if spans and spans[-1][1] == at:
                    spans[-1][1] = at + 1
                else:
                    spans.append([at, at + 1])
    return [(start, end) for start, end in spans]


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
    else by marker lines under their rows."""
    if colour:
        return _layout.render(data, width, mark_runs(runs, spans or (),
                                                     len(data)),
                              True, offset)
    if not spans:
        return _layout.render(data, width, (), False, offset)
    rows = {}
    for start, end in spans:
        for at in range(start, end):
            rows.setdefault(at // width, []).append(at % width)
    out = []
    done = 0
    for row in sorted(rows):
        first = row * width
        if first > done:
            out.append(_layout.render(data[done:first], width, (), False,
                                      offset + done))
        out.append(_layout.render(data[first:first + width], width, (), False,
                                  offset + first))
        out.append(marker_line(offset + first, width, rows[row]))
        done = first + width
    if done < len(data):
        out.append(_layout.render(data[done:], width, (), False,
                                  offset + done))
    return "".join(out)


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


def _instances(shape, field):
    """Each place of a field in the object: (its name with the indexes
    of the elements around it, the offset of its first byte)."""
    counts = []
    if shape.unit.kind in (_layout.STRUCT, _layout.UNION):
        counts = _layout._innermost(shape.type)[1]
    ranges = [range(c) for c in counts] + \
        [range(c) for c, _ in field.repeats]
    strides = []
    stride = shape.unit_size
    for count in reversed(counts):
        strides.append(stride)
        stride *= count
    strides = list(reversed(strides)) + [s for _, s in field.repeats]
    for indexes in itertools.product(*ranges):
        name = field.name
        for depth, index in enumerate(indexes):
            name = name.replace("[%s]" % _layout._letter(depth),
                                "[%d]" % index, 1)
        yield name, field.offset + sum(i * s for i, s in zip(indexes, strides))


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
                byteorder="little"):
    """What the legend says of each field whose value changed: a note
    with its old and new value (`value_text(native type, bytes)` prints
    one as the debugger does), or for a field of the elements of an
    array, the elements it changed in, each on a line of its own. A
    bit-field counts as changed only when its own bits did."""
    if old is None:
        return {}
    on, off = (MARK, RESET) if colour else ("", "")
    notes = {}
    for field in shape.fields:
        changed = []
        total = 0
        for name, at in _instances(shape, field):
            total += 1
            if field.bitsize:
                differs = _bits(old, field, at) != _bits(new, field, at)
            else:
                differs = old[at:at + field.size] != new[at:at + field.size]
            if differs:
                changed.append((name, at))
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
        lines = ["%s%s: %s%s" % (on, name, change(at), off)
                 for name, at in changed[:LISTED]]
        if len(changed) > LISTED:
            lines.append("... and %d more" % (len(changed) - LISTED))
        notes[field.index] = ("%schanged in %d of %d elements:%s"
                              % (on, len(changed), total, off), lines)
    # Padding holds no value, but a write into it is worth seeing.
    for start, length in shape.holes():
        for element in range(shape.count):
            at = element * shape.unit_size + start
            if old[at:at + length] != new[at:at + length]:
                notes[("padding", start)] = ("%schanged%s" % (on, off), ())
                break
    return notes
