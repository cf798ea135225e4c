#!/usr/bin/env python3
"""What the shipped binaries need from the system, held to what every Linux
with glibc 2.35 and GCC 12's C++ runtime has.

    needed_libraries.py [--glibc 2.35] PATH...

Reads every ELF file under the paths (the built bundles and glimra-render, an
unpacked package, an unpacked portable archive) with readelf and fails when
one needs a library outside its allowance or a symbol version above the floor:

  plug-in modules      glibc, libstdc++, libgcc_s, FreeType, Fontconfig
                       (JUCE opens the X11 libraries itself when a window opens)
  glimra-render        that, and libebur128 and libsoxr, whose names Debian 12
                       and 13 share; the portable archive carries them
  carried libraries    (lib*.so.N: lib/qel-glimra/ in the portable archive,
                       SLEEF in its arm64 bundles) glibc and GCC's runtime
                       libraries, libgomp included

On 64-bit ARM the modules and the tool also need SLEEF (libsleef.so.3), which
Debian has no static archive of: Debian 12 and 13 both have libsleef3, and the
portable archive carries it beside each module and the tool.

Everything else the code uses (libFLAC, Vorbis, Ogg, FFTW 3, libpng, libjpeg,
zlib) is linked statically: see cmake/StaticLibraries.cmake.
"""
import argparse
import os
import re
import subprocess
import sys

GLIBC = {"libc.so.6", "libm.so.6", "libmvec.so.1", "libdl.so.2", "libpthread.so.0", "librt.so.1",
         "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}
GCC_RUNTIME = {"libstdc++.so.6", "libgcc_s.so.1"}
MODULE = GLIBC | GCC_RUNTIME | {"libfreetype.so.6", "libfontconfig.so.1"}
RENDER = MODULE | {"libebur128.so.1", "libsoxr.so.0"}
CARRIED = GLIBC | GCC_RUNTIME | {"libgomp.so.1"}

# The newest symbol version of each family a binary may ask for: glibc 2.35
# (libmvec's vector tanh and cosh came with it) and GCC 12's C++ runtime.
FLOOR = {"GLIBC": "2.35", "GLIBCXX": "3.4.30", "CXXABI": "1.3.13", "GCC": "12.0.0"}


def version_key(text):
    return tuple(int(part) for part in text.split("."))


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def elf_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        if not os.path.isdir(path):
            raise SystemExit(f"needed_libraries: no such file or folder: {path}")
        for folder, _, names in os.walk(path):
            for name in sorted(names):
                candidate = os.path.join(folder, name)
                if not os.path.islink(candidate) and is_elf(candidate):
                    yield candidate


def is_aarch64(path):
    return "AArch64" in readelf("-h", path)


def allowance(path):
    name = os.path.basename(path)
    sleef = {"libsleef.so.3"} if is_aarch64(path) else set()
    if name == "glimra-render":
        return "glimra-render", RENDER | sleef
    if name.startswith("lib") and ".so." in name:
        return "carried library", CARRIED
    if name.endswith(".so") or name.endswith(".clap"):
        return "plug-in module", MODULE | sleef
    return None, None


def readelf(*args):
    # readelf reads any architecture's ELF files, the arm64 ones included.
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C")).stdout


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf("-d", path))


def highest_versions(path):
    """The newest version of each family in the file's version needs."""
    highest = {}
    for family, number in re.findall(r"Name: ([A-Z]+)_([0-9][0-9.]*)\b", readelf("-V", path)):
        if family in FLOOR and (family not in highest or version_key(number) > version_key(highest[family])):
            highest[family] = number
    return highest


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--glibc", default=FLOOR["GLIBC"], help="the oldest glibc to run on (default %(default)s)")
    parser.add_argument("paths", nargs="+")
    options = parser.parse_args()
    floor = dict(FLOOR, GLIBC=options.glibc)

    faults = []
    checked = 0
    for path in elf_files(options.paths):
        role, allowed = allowance(path)
        if role is None:
            faults.append(f"{path}: not a binary this check knows (a plug-in module, glimra-render or a carried library)")
            continue
        checked += 1
        libraries = needed(path)
        versions = highest_versions(path)
        for library in libraries:
            if library not in allowed:
                faults.append(f"{path}: {role} needs {library}")
        for family, number in versions.items():
            if version_key(number) > version_key(floor[family]):
                faults.append(f"{path}: needs {family}_{number}, above {family}_{floor[family]}")
        shown = ", ".join(f"{family}_{versions[family]}" for family in sorted(versions))
        print(f"{role:16} {path}\n                 NEEDED {' '.join(libraries)}\n                 newest {shown}")

    if checked == 0:
        faults.append("no binaries found in " + " ".join(options.paths))
    for fault in faults:
        print("FAIL " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
