#!/usr/bin/env python3
"""Fails when one of our sources uses a system, standard library or Qt declaration whose header
it reaches only through another header.

Such a file builds until a library update drops the header that happened to bring the
declaration along (as a libc update did with <fcntl.h> from <sys/mount.h>). Every source in the
build's compile_commands.json that lies in the tree is run through include-what-you-use; its
"should add" lines are the missing includes, less the ones below that name no real dependency.

    check.py BUILD_DIR [-j JOBS]
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

# What include-what-you-use asks for although the file already has it, in the spelling we use.
EQUIVALENT = {
    "stdio.h": "cstdio", "stdlib.h": "cstdlib", "string.h": "cstring", "errno.h": "cerrno",
    "limits.h": "climits", "stdint.h": "cstdint", "signal.h": "csignal", "time.h": "ctime",
    "stddef.h": "cstddef", "math.h": "cmath",
    # glibc declares these in <fcntl.h> (with _GNU_SOURCE, as g++ defines it)
    "linux/falloc.h": "fcntl.h",
}
# Requests that name no dependency of ours: brace lists, glibc's and xcb's internal headers
# (their public header is what we include), and names that come from Qt's own templates and
# typedefs.
IGNORED = [
    re.compile(r"<initializer_list>"),
    re.compile(r"<bits/"),
    re.compile(r"<xcb/xproto\.h>"),
    re.compile(r"<type_traits>\s*// for \w+<>::type$"),
    re.compile(r"<sys/types\.h>\s*// for uint$"),
    re.compile(r"<cxxabi\.h>\s*// for __forced_unwind$"),
]
# Qt's internal headers: what they declare comes with any public header of the same module.
QT_INTERNAL = {
    "qtcoreexports", "qstringliteral", "qnamespace", "qtmetamacros", "qcontainerfwd",
    "qobjectdefs", "qiodevicebase", "qcoreevent", "qaccessible_base", "qglobal",
    "qguiapplication_platform", "qtypes", "qflags", "qlogging", "qtconfigmacros", "qtypeinfo",
    "qmetatype", "qtestdata", "qtestcase", "qtest", "qtestsystem", "qtesteventloop",
    "qtguiglobal", "qtwidgetsglobal", "qwindowdefs", "qtextobject", "qstyleoption",
    "qsizepolicy", "qkeysequence_p", "qminmax", "qassert", "qcompare",
}
# A base class's header comes with its derived class's.
QT_BASES = {
    "qiodevice": {"qfile", "qsavefile", "qbuffer", "qprocess", "qfiledevice"},
    "qfiledevice": {"qfile", "qsavefile"},
    "qbytearrayalgorithms": {"qbytearray"},
}
QT_UMBRELLA = {"qtcore", "qtgui", "qtwidgets", "qttest"}
QT_WRAPPERS = {}  # class-named header -> the qfoo header it brings
_scanned = set()


def read_qt_wrappers(args):
    dirs = [a[len(flag):] or nxt for a, nxt in zip(args, args[1:] + [""])
            for flag in ("-isystem", "-I") if a.startswith(flag) and (a != flag or nxt)]
    for d in dirs:
        if d in _scanned or not os.path.isdir(d):
            continue
        _scanned.add(d)
        for name in os.listdir(d):
            path = os.path.join(d, name)
            if re.fullmatch(r"Q[A-Za-z0-9]+", name) and os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    m = re.search(r'#include "(q\w+)\.h"', f.read())
                if m:
                    QT_WRAPPERS.setdefault(name, m.group(1))


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def includes_of(path):
    try:
        with open(path, encoding="utf-8") as f:
            return set(INCLUDE.findall(f.read()))
    except OSError:
        return set()


def satisfied(line, have):
    m = re.match(r"#include <([^>]+)>", line)
    if not m:
        return True  # our own headers: the build would fail without them
    header = m.group(1)
    if any(p.search(line) for p in IGNORED):
        return True
    if EQUIVALENT.get(header) in have:
        return True
    qt = re.fullmatch(r"(?:Qt\w+/)?(q\w+)\.h", header)
    if qt:
        name = qt.group(1)
        if name in QT_INTERNAL:
            return True
        lower = {os.path.basename(h).lower() for h in have}
        if lower & QT_UMBRELLA:
            return True
        # <QVBoxLayout> is a one-line header that brings qboxlayout.h
        given = {QT_WRAPPERS.get(os.path.basename(h), os.path.basename(h).lower()) for h in have}
        return name in given or bool(QT_BASES.get(name, set()) & given)
    return header in have


def check(entry, source_root):
    path = entry["file"]
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # the compiler itself is swapped for include-what-you-use; the output file is dropped
    cmd = ["include-what-you-use", "-Xiwyu", "--no_fwd_decls"]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        cmd.append(a)
    run = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
    out = run.stderr + run.stdout
    missing = []
    for block in re.finditer(r"^(\S+) should add these lines:\n(.*?)(?:\n\n|\Z)", out, re.M | re.S):
        target = block.group(1)
        have = includes_of(target)
        for line in block.group(2).splitlines():
            line = line.strip()
            if line and not satisfied(line, have):
                missing.append(f"{os.path.relpath(target, source_root)}: {line}")
    fatal = [l for l in out.splitlines() if "fatal error" in l or ": error:" in l]
    return missing, fatal


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", type=int, default=os.cpu_count())
    opt = ap.parse_args()
    build = os.path.realpath(opt.build)
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    ours, seen = [], set()
    for e in entries:
        p = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if p.startswith(root + os.sep) and not p.startswith(build + os.sep) and p not in seen:
            seen.add(p)
            ours.append(dict(e, file=p))
    for e in ours:
        read_qt_wrappers(shlex.split(e["command"]) if "command" in e else list(e["arguments"]))
    problems, failed = set(), 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=opt.j) as pool:
        for missing, fatal in pool.map(lambda e: check(e, root), ours):
            problems.update(missing + fatal)
            failed += bool(missing or fatal)
    for p in sorted(problems):
        print(p)
    print(f"includes: {len(ours) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
