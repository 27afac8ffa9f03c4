// SPDX-License-Identifier: MIT
// The built template handed to the window system's own dialog parser.
#include "dialog/ProgressDialog.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

using kov::ProgressDialog;

namespace {

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// A template rectangle in pixels. Each value is scaled on its own, as the
// dialog manager scales a control's position and size: scaling x + cx
// instead can round one pixel differently.
RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    RECT rect{x, y, cx, cy};
    MapDialogRect(dialog, &rect);
    return rect;  // left, top, then width and height
}

RECT PlaceInParent(HWND control, HWND dialog) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

struct Control {
    int id;
    const wchar_t* className;  // as the window system reports it
    LONG style;
    LONG extendedStyle;
    int x, y, cx, cy;
    const wchar_t* text;
};

TEST(TemplateParsed, CreatesTheHiddenDialogWithItsThreeControls) {
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&classes));

    ProgressDialog dialog(kov::SystemDisplay().dialog);
    ASSERT_EQ(dialog.BuildTemplate(L"Copy", L"Ready", L"QUELBRAN TOSKAVIN"), 0);

    HWND window = CreateDialogIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(dialog.block()), nullptr,
                                             &QuietProc, 0);
    ASSERT_NE(window, nullptr) << "the parser refused the template, error " << GetLastError();

    // No WS_VISIBLE in the header: it only shows when the modal loop shows it.
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(TextOf(window), L"Copy");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION), WS_POPUP | WS_CAPTION);
    EXPECT_EQ(style & WS_SYSMENU, 0) << "no close box";

    RECT client{};
    GetClientRect(window, &client);
    const RECT size = DialogUnits(window, 0, 0, 249, 79);  // the client area
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // The font the header asks for is the dialog's font.
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW face{};
    ASSERT_NE(GetObjectW(font, sizeof(face), &face), 0);
    EXPECT_EQ(lstrcmpiW(face.lfFaceName, L"Ms Shell Dlg 2"), 0);
    HDC screen = GetDC(nullptr);
    const int eightPoints = MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(face.lfHeight, -eightPoints);

    const std::vector<Control> expected = {
        {1001, L"Static", 0x50000000, 0, 7, 5, 234, 13, L"Ready"},
        {1002, L"msctls_progress32", 0x50000001, 0, 7, 19, 234, 9, L""},
        {1003, L"Edit", 0x50000804, 0x200, 7, 35, 234, 37, L"QUELBRAN TOSKAVIN"},
    };
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    ASSERT_EQ(children.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Control& want = expected[i];
        SCOPED_TRACE(want.id);
        HWND child = children[i];
        EXPECT_EQ(GetDlgCtrlID(child), want.id);
        EXPECT_EQ(GetDlgItem(window, want.id), child);
        EXPECT_EQ(lstrcmpiW(ClassOf(child).c_str(), want.className), 0);
        EXPECT_EQ(GetWindowLongW(child, GWL_STYLE), want.style);
        // The dialog manager adds WS_EX_NOPARENTNOTIFY to every control it
        // creates; the other bits are ours.
        EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, want.extendedStyle);
        const RECT place = PlaceInParent(child, window);
        const RECT wantPlace = DialogUnits(window, want.x, want.y, want.cx, want.cy);
        EXPECT_EQ(place.left, wantPlace.left);
        EXPECT_EQ(place.top, wantPlace.top);
        EXPECT_EQ(place.right - place.left, wantPlace.right);
        EXPECT_EQ(place.bottom - place.top, wantPlace.bottom);
        EXPECT_EQ(TextOf(child), want.text);
    }

    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
