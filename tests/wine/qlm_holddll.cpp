// Holds a DLL loaded, as a running program holds the files it runs from, until its standard
// input ends: files the uninstaller cannot remove, with no running qlmedit to tell it so.
//   qlm_holddll PATH
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Mapped as an image, as the loader maps a program's own; nothing of it is run.
    if (!LoadLibraryExA(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES)) return 1;
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
