#!/usr/bin/env python3
"""Generates the C++ interface header, type-library tables, class table and
registry scripts from QuillpostObj.idl, after checking the IDL's rules.

  gen_typelib.py --idl QuillpostObj.idl --out DIR   write the generated files
  gen_typelib.py --idl QuillpostObj.idl --check     check the rules only
"""

import argparse
import os
import sys

# Nothing of a build lands in the source tree, bytecode caches included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emit_cpp  # noqa: E402
import emit_rgs  # noqa: E402
from idl_parser import IdlError, parse  # noqa: E402
from idl_rules import check  # noqa: E402

OUTPUTS = ("QuillpostObj.h", "QuillpostObj_classes.h", "QuillpostObj_classes.cpp",
           "QuillpostObj_typelib.cpp", "QuillpostObj_boundary.h")


def load(path):
    with open(path, encoding="utf-8") as f:
        lib = parse(os.path.basename(path), f.read(), os.path.dirname(os.path.abspath(path)))
    check(os.path.basename(path), lib)
    return lib


def render(lib):
    return {
        "QuillpostObj.h": emit_cpp.header(lib),
        "QuillpostObj_classes.h": emit_cpp.classes_header(lib),
        "QuillpostObj_classes.cpp": emit_cpp.classes_source(lib, emit_rgs.scripts(lib)),
        "QuillpostObj_typelib.cpp": emit_cpp.typelib_source(lib),
        "QuillpostObj_boundary.h": emit_cpp.boundary_header(lib),
    }


def write_if_changed(path, text):
    # Unchanged outputs keep their time stamps, so nothing recompiles.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--idl", required=True)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--out")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args(argv)
    try:
        lib = load(args.idl)
    except IdlError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    if args.check:
        return 0
    os.makedirs(args.out, exist_ok=True)
    for name, text in render(lib).items():
        write_if_changed(os.path.join(args.out, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
