#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nm as it reads a ppc64 ELFv1 object: a function's symbol is its
# descriptor, in data (D) instead of text (T). NM_TYPE swaps in another
# type instead, to see the check refuse it.
nm "$@" | sed "s/ T / ${NM_TYPE:-D} /"
