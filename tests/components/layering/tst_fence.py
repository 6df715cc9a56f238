#!/usr/bin/env python3
"""The include fence of components/ and forms/ (fence.py) itself: each row plants one file in
a new tree and says whether the fence must refuse it. A refused row must be refused for its
include, once."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fence  # noqa: E402


def ui(header, include=None):
    includes = f'<includes><include location="global">{include}</include></includes>'
    return (f"<ui><customwidgets><customwidget><header>{header}</header></customwidget>"
            f"</customwidgets>{includes if include else ''}</ui>")


# name, file, the include as the refusal shows it, and the file's text where it is not
# "#include" and that include
REFUSED = [
    ("unistd", "components/planted.cpp", "<unistd.h>"),
    ("sys/stat", "components/planted.cpp", "<sys/stat.h>"),
    ("dirent", "components/planted.cpp", "<dirent.h>"),
    ("sys/socket", "components/planted.cpp", "<sys/socket.h>"),
    ("pwd", "components/planted.cpp", "<pwd.h>"),
    ("sqlite3", "components/planted.cpp", "<sqlite3.h>"),
    ("windows", "components/planted.cpp", "<windows.h>"),
    ("the C library's name", "components/planted.cpp", "<stdio.h>"),
    ("a system header quoted", "components/planted.cpp", '"fcntl.h"'),
    ("Qt's wrapper of windows.h", "components/planted.cpp", "<QtCore/qt_windows.h>"),
    ("spaced, in a header", "components/planted.h", "<sys/mman.h>", "  #  include<sys/mman.h>"),
    ("through a macro", "components/planted.cpp", "SYSTEM_HEADER"),
    ("a path that climbs out", "components/planted.cpp",
     '"platform/core/../../../usr/include/unistd.h"'),
    ("widgets in components", "components/planted.cpp", '"platform/widgets/Dialogs.h"'),
    ("a form in components", "components/planted.cpp", '"forms/Unit1.h"'),
    ("a window's form in components", "components/planted.cpp", '"ui_Unit1.h"'),
    ("unistd in a window", "forms/planted.cpp", "<unistd.h>"),
    ("sqlite3 in a window", "forms/planted.cpp", "<sqlite3.h>"),
    ("windows in a window", "forms/planted.h", "<windows.h>"),
    ("the app in a window", "forms/planted.cpp", '"app/Main.h"'),
    ("a custom widget's header", "forms/planted.ui", "unistd.h", ui(header="unistd.h")),
    ("a form's include", "forms/planted.ui", "pwd.h",
     ui(header="forms/Unit1.h", include="pwd.h")),
]
ALLOWED = [
    ("what components may include", "components/planted.cpp",
     "#include <QString>\n#include <QtCore/QFile>\n#include <QtCore>\n#include <qglobal.h>\n"
     "#include <vector>\n#include <cstdint>\n#include \"platform/core/FileHandle.h\"\n"
     "#include \"components/vekfileio.h\""),
    ("what forms may include", "forms/planted.cpp",
     "#include <QWidget>\n#include <memory>\n#include \"platform/core/TextUtils.h\"\n"
     "#include \"platform/widgets/Dialogs.h\"\n#include \"components/EditingSession.h\"\n"
     "#include \"forms/Unit1.h\"\n#include \"ui_Unit1.h\""),
    ("what a form may include", "forms/planted.ui", ui(header="platform/widgets/Controls.h")),
]


def refused_in(path, text):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, os.path.dirname(path)))
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text + "\n")
        return fence.check(root)


def main():
    failed = []
    for name, path, planted, *text in REFUSED:
        got = refused_in(path, text[0] if text else f"#include {planted}")
        if len(got) != 1 or f": {planted} is outside" not in got[0]:
            failed.append(f"{name}: refused {got}")
    for name, path, text in ALLOWED:
        if got := refused_in(path, text):
            failed.append(f"{name}: refused {got}")
    for f in failed:
        print("FAIL:", f)
    print(f"fence: {len(REFUSED) + len(ALLOWED) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
