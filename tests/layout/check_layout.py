#!/usr/bin/env python3
"""The layout's rules, checked over the source tree and the built libraries.

  check_layout.py symbols NM LIBRARY...  no strong global name defined by two libraries
  check_layout.py names ROOT             the form interpreter's names are gone
  check_layout.py cycles ROOT            no two modules (x.h with x.cpp) include each other
  check_layout.py floors ROOT            no include runs up a floor of vidwin's stack, nor to X where it must not
  check_layout.py engine ROOT            the camera engine's parts each in the file named for it, the negotiation pure

Exit status 0 when the rule holds; otherwise each fault on standard error and 1.
"""
import os
import re
import subprocess
import sys

# nm's letters for a definition that another one would clash with; weak (W, V,
# w, v) and unique (u) definitions are merged by the linker.
STRONG = set("ABCDGRST")
# The standard library's instantiations are the compiler's, not ours.
STD = re.compile(r"^(?:(?:typeinfo|typeinfo name|vtable|VTT|guard variable|construction vtable) for )?"
                 r"(?:std::|__gnu_cxx::|__cxxabiv1::)")


def strong_globals(nm, library):
    out = subprocess.run([nm, "-C", "--defined-only", library], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        m = re.match(r"^[0-9a-fA-F]*\s+([A-Za-z])\s+(.*)$", line)
        if m and m.group(1) in STRONG and not STD.match(m.group(2)):
            names.add(m.group(2))
    return names


def check_symbols(nm, libraries):
    owners = {}
    for library in libraries:
        for name in strong_globals(nm, library):
            owners.setdefault(name, []).append(os.path.basename(library))
    clashes = {name: libs for name, libs in owners.items() if len(libs) > 1}
    for name, libs in sorted(clashes.items()):
        print(f"layout: {name} is defined by {', '.join(libs)}", file=sys.stderr)
    if not owners:
        print("layout: the libraries define no global names: wrong files?", file=sys.stderr)
        return 1
    return 1 if clashes else 0


# Written apart, so that this file does not find itself.
REMOVED = ["Register" "Class", "TDfm" "Value", "Publish" "("]


def source_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True,
                                text=True).stdout
        return [os.path.join(root, p) for p in listed.split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for top, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            files += [os.path.join(top, n) for n in names]
        return files


def check_names(root):
    found = 0
    for path in source_files(root):
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.readlines()
        except (UnicodeDecodeError, OSError):
            continue  # binary, or gone from the work tree
        for number, line in enumerate(lines, 1):
            if any(name in line for name in REMOVED):
                print(f"layout: {os.path.relpath(path, root)}:{number}: {line.strip()}", file=sys.stderr)
                found += 1
    return 1 if found else 0


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def check_cycles(root):
    root = os.path.abspath(root)
    # The include roots the libraries and programs use.
    roots = [os.path.join(root, p) for p in ("platform", "platform/vidwin", "platform/huekeep")]
    code = [os.path.join(root, d) for d in ("platform", "vidwin", "huekeep")]
    modules = {}  # module (path without extension) -> its files
    for top_dir in code:
        for top, _, names in os.walk(top_dir):
            for n in names:
                stem, ext = os.path.splitext(n)
                if ext in (".h", ".cpp"):
                    modules.setdefault(os.path.join(top, stem), []).append(os.path.join(top, n))
    # A module is a header with its code; a header alone belongs to the code that includes it.
    units = {m for m, files in modules.items() if any(f.endswith(".cpp") for f in files)}
    edges = {m: set() for m in units}
    for m in units:
        for path in modules[m]:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    inc = INCLUDE.match(line)
                    if not inc:
                        continue
                    for base in [os.path.dirname(path)] + roots:
                        target = os.path.normpath(os.path.join(base, inc.group(1)))
                        if os.path.exists(target):
                            other = os.path.splitext(target)[0]
                            if other != m and other in units:
                                edges[m].add(other)
                            break
    # Depth-first search; a grey module met again closes a cycle.
    state, stack, faults = {}, [], []

    def visit(m):
        state[m] = "grey"
        stack.append(m)
        for n in sorted(edges[m]):
            if state.get(n) == "grey":
                cycle = stack[stack.index(n):] + [n]
                faults.append(" -> ".join(os.path.relpath(c, root) for c in cycle))
            elif n not in state:
                visit(n)
        stack.pop()
        state[m] = "black"

    for m in sorted(units):
        if m not in state:
            visit(m)
    for fault in faults:
        print(f"layout: modules include each other: {fault}", file=sys.stderr)
    if not units:
        print("layout: no modules found: wrong root?", file=sys.stderr)
        return 1
    return 1 if faults else 0


# vidwin's stack, floor by floor: what each folder's files must not include.
# A frame goes one way, camera -> capture -> program -> screen -> X; only
# screen/ talks X. The camera engine knows nothing of the capture window's face.
FLOORS = {
    "platform/vidwin/gdi": ["vcl/", "screen/", "capture/", "camera/", "xcb/", "X11/"],
    "platform/vidwin/camera": ["capture/", "gdi/", "vcl/", "screen/", "xcb/", "X11/"],
    "platform/vidwin/capture": ["vcl/", "screen/", "xcb/", "X11/"],
    "platform/vidwin/screen": ["vcl/", "capture/", "camera/"],
    "platform/vidwin/vcl": ["xcb/", "X11/"],
}
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]')


def check_floors(root):
    faults, seen = 0, 0
    for folder, forbidden in FLOORS.items():
        for top, _, names in os.walk(os.path.join(root, folder)):
            for n in sorted(names):
                if not n.endswith((".h", ".cpp")):
                    continue
                seen += 1
                path = os.path.join(top, n)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        inc = ANY_INCLUDE.match(line)
                        if inc and inc.group(1).startswith(tuple(forbidden)):
                            print(f"layout: {os.path.relpath(path, root)}:{number} includes {inc.group(1)}, "
                                  f"which {folder} must not", file=sys.stderr)
                            faults += 1
    if not seen:
        print("layout: no files of vidwin's stack found: wrong root?", file=sys.stderr)
        return 1
    return 1 if faults else 0


# Where each part of the camera engine lives, and the one face above it.
ENGINE = {
    "platform/vidwin/capture": {"capture.h", "capture_window.cpp", "CMakeLists.txt"},
    "platform/vidwin/camera": {
        "driver.h", "driver_table.cpp",          # the driver table
        "formats.h", "formats.cpp",              # the one format table
        "negotiation.h", "negotiation.cpp",      # offers -> choice, pure
        "v4l2_driver.h", "v4l2_driver.cpp",      # V4L2: streaming, unplug and return
        "v4l2_device.cpp",                       # libv4l2, the kernel, /dev's nodes
        "synthetic.h", "synthetic.cpp",          # the test pattern
        "frame_convert.h", "frame_convert.cpp",  # the conversion
        "yuv555.h", "yuv555.cpp",                # its YUV to 5-5-5 step
        "notes.h", "notes.cpp",                  # what a user who asks is told
        "CMakeLists.txt",
    },
}
# The negotiation is a function of a camera's offers alone: it reads the
# format table and nothing of devices, libraries or the platform.
PURE = {"platform/vidwin/camera/negotiation.h", "platform/vidwin/camera/negotiation.cpp"}
PURE_MAY_INCLUDE = {"camera/formats.h", "camera/negotiation.h", "win/result.h"}


def check_engine(root):
    faults = 0
    for folder, named in ENGINE.items():
        present = set(os.listdir(os.path.join(root, folder))) if os.path.isdir(os.path.join(root, folder)) else set()
        for name in sorted(named - present):
            print(f"layout: {folder}/{name} is missing", file=sys.stderr)
            faults += 1
        for name in sorted(present - named):
            print(f"layout: {folder}/{name} is no part the layout names", file=sys.stderr)
            faults += 1
    for rel in sorted(PURE):
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                inc = ANY_INCLUDE.match(line)
                if inc and "/" in inc.group(1) and inc.group(1) not in PURE_MAY_INCLUDE:
                    print(f"layout: {rel}:{number} includes {inc.group(1)}: the negotiation reads offers alone",
                          file=sys.stderr)
                    faults += 1
    return 1 if faults else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "symbols":
        return check_symbols(argv[2], argv[3:])
    if len(argv) == 3 and argv[1] == "names":
        return check_names(argv[2])
    if len(argv) == 3 and argv[1] == "cycles":
        return check_cycles(argv[2])
    if len(argv) == 3 and argv[1] == "floors":
        return check_floors(argv[2])
    if len(argv) == 3 and argv[1] == "engine":
        return check_engine(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
