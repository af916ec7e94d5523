#!/usr/bin/env python3
"""Counts the mutable class-wide and namespace-scope variables of each layer's library.

The compiler is the judge: every object of ours (namespace kb) that a layer's static library
places in writable memory (.data, .bss and their thread-local forms) is a variable that outlives
the objects that use it - a static member, a namespace-scope or file-local variable, or a
function-local static. Guard variables, vtables and type information are the compiler's own and
are left out. A constant whose value is built at start (a `const std::string`) also lands in
writable memory; it is listed apart when its declaration in the folder's sources says `const`.

Usage: class_state.py [BUILD_DIR] [--folders board,pieces,...] [--list] [--root SOURCE_TREE]
"""
import argparse
import pathlib
import re
import subprocess
import sys

WRITABLE = re.compile(r"^\.(t?bss|t?data)(\.|$)")
READ_ONLY = re.compile(r"^\.data\.rel\.ro")
SKIP = ("guard variable for ", "vtable for ", "typeinfo for ", "typeinfo name for ",
        "VTT for ", "construction vtable for ")
DEFAULT_FOLDERS = ["board", "pieces", "game", "ui", "services"]


def library_for(build, folder):
    return build / f"libkb_{folder}.a"


def writable_objects(lib):
    out = subprocess.run(["nm", "-C", "--format=sysv", str(lib)], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = [p.strip() for p in line.split("|")]
        if len(parts) < 7 or parts[3] != "OBJECT":
            continue
        name, section = parts[0], parts[6]
        if not name.startswith("kb::") or name.startswith(SKIP):
            continue
        if READ_ONLY.match(section) or not WRITABLE.match(section):
            continue
        names.add(name)
    return sorted(names)


def declared_const(name, sources):
    """Whether the variable's declaration (a static or namespace-scope line) says it is const."""
    short = re.sub(r"\[abi:[^\]]*\]", "", name).split("::")[-1]
    pattern = re.compile(r"\bconst(expr)?\b[^*;=(]*\b" + re.escape(short) + r"\b\s*(=|;|\{|\[)")
    for text in sources:
        for line in text.splitlines():
            if not (line.lstrip().startswith("static") or not line[:1].isspace()):
                continue
            if pattern.search(line):
                return True
    return False


def owner_of(name):
    """The first name under kb:: - a class, a namespace or a function."""
    rest = name[len("kb::"):]
    depth, cut = 0, len(rest)
    for i, c in enumerate(rest):
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif depth == 0 and rest.startswith("::", i):
            cut = i
            break
    return rest[:cut]


def folder_declaring(owner, texts_by_folder):
    if "(" in owner or owner.startswith("(anonymous"):
        return None
    bare = re.sub(r"<.*", "", owner)
    pattern = re.compile(r"^\s*(template\s*<[^>]*>\s*)?(class|struct|namespace)\s+" + re.escape(bare) + r"\b[^;]*$", re.M)
    for folder, texts in texts_by_folder.items():
        if any(pattern.search(t) for t in texts):
            return folder
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--folders", default=",".join(DEFAULT_FOLDERS))
    parser.add_argument("--list", action="store_true", help="name every variable counted")
    parser.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent),
                        help="the source tree (default: the one this tool is in)")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    root = pathlib.Path(args.root)
    folders = args.folders.split(",")
    texts = {}
    for p in sorted((root / "src").rglob("*")):
        if p.suffix in (".h", ".cpp"):
            folder = p.relative_to(root / "src").parts[0]
            texts.setdefault(folder, []).append(p.read_text(errors="replace"))
    # An inline static is emitted by every library that uses it: each is counted once, in the
    # folder that declares it.
    found = {}
    for folder in folders:
        lib = library_for(build, folder)
        if not lib.exists():
            print(f"{folder}: no {lib} (build first)", file=sys.stderr)
            return 2
        for name in writable_objects(lib):
            home = folder_declaring(owner_of(name), texts) or folder
            found.setdefault(home, set()).add(name)
    total = 0
    for folder in folders:
        mutable, constants = [], []
        for name in sorted(found.get(folder, ())):
            (constants if declared_const(name, texts.get(folder, [])) else mutable).append(name)
        total += len(mutable)
        print(f"{folder}: {len(mutable)} mutable, {len(constants)} built-at-start constants")
        if args.list:
            for name in mutable:
                print(f"    mutable   {name}")
            for name in constants:
                print(f"    constant  {name}")
    print(f"total mutable in {', '.join(folders)}: {total}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
