// Whether every text of a wizard's page fits its control in the wizard's font: a label whose
// text wraps past its height or runs past its width, a button or check box narrower than its
// text, shows the player a cut word.
//   qlm_textfits TITLE TEXT
// TITLE and TEXT are the hex digits of their UTF-8: Wine hands arguments over in the code
// page of the system's locale, which may have no Japanese.
// Waits (up to 60 s) for a shown window whose title begins with TITLE to show a control whose
// text holds TEXT (that page), then measures each shown label, button, check box and group
// box in it. Prints each that does not fit and exits 1; 0 when all fit; 3 without the page.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring fromHex(const wchar_t* hex) {
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        const wchar_t pair[3] = {hex[i], hex[i + 1], 0};
        bytes.push_back(static_cast<char>(std::wcstoul(pair, nullptr, 16)));
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 1 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring textOf(HWND w) {
    std::wstring t(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    t.resize(
        static_cast<size_t>(std::max(0, GetWindowTextW(w, t.data(), static_cast<int>(t.size())))));
    return t;
}

std::wstring classOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

struct Search {
    std::wstring title;
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK holdsText(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<Search*>(p);
    if (IsWindowVisible(w) && textOf(w).find(s->text) != std::wstring::npos) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK pageOf(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<Search*>(p);
    if (!IsWindowVisible(w) || textOf(w).rfind(s->title, 0) != 0) return TRUE;
    EnumChildWindows(w, holdsText, p);
    if (!s->found) return TRUE;
    s->found = w;
    return FALSE;
}

// The wizard's font, as its language file names it for every page: ＭＳ Ｐゴシック at 9 points,
// which the system maps to the face it has. (A control's own font cannot be asked for from
// another process: the handle is that process's. The pages' bold titles are wider still.)
HFONT wizardFont() {
    static HFONT font = [] {
        HDC screen = GetDC(nullptr);
        const int height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE,
                           L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF");
    }();
    return font;
}

// The text's extent as the control lays it out: within its width where it wraps.
SIZE extent(const std::wstring& text, UINT format, int width) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, wizardFont());
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {r.right - r.left, r.bottom - r.top};
}

struct Misfit {
    std::vector<std::string> lines;
};

BOOL CALLBACK measure(HWND w, LPARAM p) {
    auto* misfits = reinterpret_cast<Misfit*>(p);
    const std::wstring text = textOf(w);
    if (!IsWindowVisible(w) || text.empty()) return TRUE;
    const std::wstring cls = classOf(w);
    const LONG style = GetWindowLongW(w, GWL_STYLE);
    RECT client{};
    GetClientRect(w, &client);
    const int width = client.right, height = client.bottom;
    const UINT prefix = (style & SS_NOPREFIX) && cls == L"Static" ? DT_NOPREFIX : 0;
    int needW = 0, needH = 0;
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_SIMPLE &&
            type != SS_LEFTNOWORDWRAP)
            return TRUE; // icons, pictures and frames
        const bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
        const SIZE s =
            extent(text, (wraps ? DT_WORDBREAK : DT_SINGLELINE) | DT_EXPANDTABS | prefix, width);
        needW = s.cx;
        needH = s.cy;
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        const SIZE s = extent(text, DT_SINGLELINE, 0);
        needH = s.cy;
        switch (type) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            // the box, and the gap Windows leaves before the text
            needW = s.cx + GetSystemMetrics(SM_CXMENUCHECK) + 4;
            break;
        case BS_GROUPBOX:
            // the caption sits in the frame's top edge, a few pixels in from each side
            needW = s.cx + 2 * 8;
            needH = 0;
            break;
        default:
            // inside the button's raised edge on each side
            needW = s.cx + 2 * 2 * GetSystemMetrics(SM_CXEDGE);
            break;
        }
    } else {
        return TRUE;
    }
    if (needW > width || needH > height) {
        char line[512];
        std::snprintf(line, sizeof line, "%s \"%s\": needs %dx%d, has %dx%d", narrow(cls).c_str(),
                      narrow(text).c_str(), needW, needH, width, height);
        misfits->lines.push_back(line);
    }
    return TRUE;
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) return 2;
    Search search{fromHex(argv[1]), fromHex(argv[2])};
    // The page is asked for until it shows: a wizard goes from page to page on its own.
    for (int i = 0; i < 600 && !search.found; ++i) {
        EnumWindows(pageOf, reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(100);
    }
    if (!search.found) {
        std::printf("no window '%s' showing '%s'\n", narrow(search.title).c_str(),
                    narrow(search.text).c_str());
        return 3;
    }
    Misfit misfits;
    EnumChildWindows(search.found, measure, reinterpret_cast<LPARAM>(&misfits));
    for (const std::string& l : misfits.lines)
        std::printf("%s\n", l.c_str());
    return misfits.lines.empty() ? 0 : 1;
}
