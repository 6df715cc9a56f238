#!/usr/bin/env python3
"""Fails when a file of components/ or forms/ includes a header from outside its fence.

Every system call goes through platform/core: components/ may include Qt's headers, the C++
library's, platform/core/'s and its own; forms/ may add platform/widgets/, forms/ and the
windows' generated ui_*.h, and no system header either. A form description's custom widget
headers and includes go into its ui_*.h, so they are read too. Which Qt module a header
belongs to is the build's to say: components/ see QtCore's headers alone.

    fence.py [ROOT]    ROOT: the source tree, this one by default
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

CXX_LIBRARY = set("""
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype deque exception execution expected filesystem format forward_list fstream functional
    future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
    map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
    ratio regex scoped_allocator semaphore set shared_mutex source_location span spanstream
    sstream stack stacktrace stdexcept stop_token streambuf string string_view syncstream
    system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
    valarray variant vector version
""".split())
# <QFile>, <QtCore>, <QtCore/QFile>, <qfile.h>; not <qt_windows.h>, which is the system's
QT = re.compile(r"(Qt[A-Za-z]*/)?(Q[A-Za-z0-9]*|q[a-z0-9]+\.h)")
FENCES = {
    "components": ("components/", "platform/core/"),
    "forms": ("components/", "platform/core/", "platform/widgets/", "forms/"),
}
GENERATED = {"forms": re.compile(r"ui_\w+\.h")}
INCLUDE = re.compile(r"^\s*#\s*include(?:_next)?\b\s*(.*)$")
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl")


def allowed(folder, name):
    if QT.fullmatch(name) or name in CXX_LIBRARY:
        return True
    parts = name.split("/")
    if ".." in parts or "." in parts or "\\" in name:
        return False
    generated = GENERATED.get(folder)
    if generated and generated.fullmatch(name):
        return True
    return name.startswith(FENCES[folder])


def includes_of(path):
    """(line, name, as written) for each include; name None where it is no <name> or "name"."""
    if path.endswith(".ui"):
        root = ET.parse(path).getroot()
        for e in root.findall("./customwidgets/customwidget/header") + root.findall(
                "./includes/include"):
            yield 0, (e.text or "").strip(), (e.text or "").strip()
        return
    with open(path, encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                spelled = re.match(r'<([^>]+)>|"([^"]+)"', m.group(1))
                name = spelled and (spelled.group(1) or spelled.group(2))
                yield n, name, spelled.group(0) if spelled else m.group(1).strip()


def check(root):
    refused = []
    for folder in FENCES:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCES + (".ui",)):
                    continue
                path = os.path.join(dirpath, name)
                for line, header, written in includes_of(path):
                    if not header or not allowed(folder, header):
                        where = os.path.relpath(path, root) + (f":{line}" if line else "")
                        refused.append(f"{where}: {written} is outside {folder}/'s fence")
    return refused


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..",
                                                               "..", "..")
    refused = check(os.path.realpath(root))
    for r in refused:
        print(r)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
