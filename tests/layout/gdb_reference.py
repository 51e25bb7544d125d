# SPDX-License-Identifier: MIT
"""Run inside gdb -batch: the legend and runs that the Python Layout of
scribyte.layout gives for types of the program loaded, described through
gdb's own type API as the debugger commands describe a file's type (no
object, so no virtual base). Reads the types, one a line, from
$LAYOUT_TYPES and writes a JSON list to $LAYOUT_OUT."""

import json
import os
import re
import sys

import gdb

sys.path.insert(0, os.environ["SCRIBYTE_PYTHON"])
from scribyte import layout as L  # noqa: E402

COMPOUND = (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION)


def describe(type_):
    stripped = type_.strip_typedefs()
    code = stripped.code
    name = str(type_)
    if code in COMPOUND:
        members = []
        for field in stripped.fields():
            if not hasattr(field, "bitpos"):
                continue  # a static member
            members.append(L.Member(field.name or "", describe(field.type),
                                    field.bitpos // 8, field.bitpos % 8,
                                    field.bitsize, field.is_base_class))
        kind = L.STRUCT if code == gdb.TYPE_CODE_STRUCT else L.UNION
        return L.Type(kind, name, stripped.sizeof, members)
    if code == gdb.TYPE_CODE_ARRAY and stripped.sizeof:
        element = stripped.target()
        size = element.strip_typedefs().sizeof
        count = stripped.sizeof // size if size else 0
        return L.Type(L.ARRAY, name, stripped.sizeof, element=describe(element),
                      count=count)
    return L.Type(L.SCALAR, name, stripped.sizeof)


def lookup(text):
    try:
        return gdb.lookup_type(text)
    except gdb.error:
        return gdb.parse_and_eval("(%s *) 0" % text).type.target()


def main():
    out = []
    with open(os.environ["LAYOUT_TYPES"]) as names:
        for text in names.read().splitlines():
            match = re.match(r"^(.*?)\s*\[(\d+)\]$", text)
            type_ = lookup(match.group(1) if match else text)
            if match:
                type_ = type_.array(int(match.group(2)) - 1)
            layout = L.Layout(describe(type_), text)
            out.append({"type": text, "plain": layout.legend(colour=False),
                        "colour": layout.legend(colour=True),
                        "runs": [list(run) for run in layout.runs()],
                        "size": type_.strip_typedefs().sizeof})
    with open(os.environ["LAYOUT_OUT"], "w") as result:
        json.dump(out, result)


main()
