// Several panels open at once, each on its own thread, as hosts with more than one
// settings window do: no window, entry or pixel of one shows up in another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/win32.h"

namespace {

// Passes the address of a static in this program to PlatformModuleOf; the result is the module
// RunPanel loads dialog 104 and bitmap 108 from.
HMODULE ProgramModule()
{
    static int marker;
    return PlatformModuleOf(&marker);
}

INT_PTR CALLBACK CountingProc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    // The counter's address arrives as the dialog's init parameter and is kept in GWLP_USERDATA,
    // so each dialog counts only the commands sent to it.
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    if (message == WM_COMMAND) {
        auto* commands =
            reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        ++*commands;
    }
    // Answers 0 for every message; nothing is handled beyond the counting.
    return 0;
}

// One panel's life; answers a description of the first thing that went wrong, or "".
std::string RunPanel(int thread, int round)
{
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    std::atomic<int> commands{0};
    HWND dialog = CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent, CountingProc,
                                     reinterpret_cast<LPARAM>(&commands));
    if (dialog == nullptr)
        return "no dialog";
    // Width 206 + thread and height 72, so each thread's last pixel, (205 + thread, 71), sits at a
    // different place.
    MoveWindow(dialog, 0, 0, 206 + thread, 72, FALSE);
    const int entries = 5 + thread;
    for (int i = 0; i < entries; ++i) {
        std::wstring text =
            std::to_wstring(thread) + L"/" + std::to_wstring(round) + L"/" + std::to_wstring(i);
        // Each entry must land at the index it was added at; an entry from another thread's combo
        // box would show as a wrong position, count or text.
        if (SendDlgItemMessageW(dialog, 1001, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(text.c_str())) != i)
            return "position";
    }
    SendDlgItemMessageW(dialog, 1001, CB_SETCURSEL, thread, 0);
    // CB_SETCURSEL raises no notification, so the change is sent by hand; exactly one command must
    // reach this dialog's counter.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, CBN_SELCHANGE), 0);
    if (SendDlgItemMessageW(dialog, 1001, CB_GETCOUNT, 0, 0) != entries)
        return "count";
    wchar_t text[32];
    SendDlgItemMessageW(dialog, 1001, CB_GETLBTEXT, thread, reinterpret_cast<LPARAM>(text));
    if (text !=
        std::to_wstring(thread) + L"/" + std::to_wstring(round) + L"/" + std::to_wstring(thread))
        return "text";
    if (commands != 1)
        return "commands";

    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(ProgramModule(), MAKEINTRESOURCEA(108),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    HDC screen = GetDC(dialog);
    HDC memory = CreateCompatibleDC(screen);
    SelectObject(memory, bitmap);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Blends the 4×3 bitmap at x = thread on this dialog's own surface.
    if (!AlphaBlend(screen, thread, 0, 4, 3, memory, 0, 0, 4, 3, blend))
        return "blend";
    // The pattern's opaque black top left lands where this thread put it, nowhere else.
    if (GetPixel(screen, thread, 0) != RGB(0, 0, 0))
        return "pixel";
    // Away from the blend, the dialog's last pixel keeps its face colour, 240, 240, 240.
    if (GetPixel(screen, 205 + thread, 71) != RGB(240, 240, 240))
        return "surface";
    DeleteDC(memory);
    ReleaseDC(dialog, screen);
    DeleteObject(bitmap);
    // Destroying the parent destroys the dialog with it, as IsWindow confirms.
    DestroyWindow(parent);
    return IsWindow(dialog) ? "alive" : "";
}

}  // namespace

TEST(Panels, OpenAtOnceOnTheirOwnThreads)
{
    // Counts are taken before and compared after: 4 threads × 50 panels must leave no window or
    // GDI object behind.
    const DWORD windows = PlatformLiveWindowCount();
    const DWORD objects = PlatformLiveGdiObjectCount();
    constexpr int ThreadCount = 4;
    constexpr int RoundCount = 50;
    std::vector<std::string> faults(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([t, &faults] {
            // Each thread writes only its own slot in faults and stops at its first fault; the
            // slots are read only after every join.
            for (int round = 0; round < RoundCount && faults[t].empty(); ++round)
                faults[t] = RunPanel(t, round);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < ThreadCount; ++t)
        EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_EQ(PlatformLiveWindowCount(), windows);
    EXPECT_EQ(PlatformLiveGdiObjectCount(), objects);
}
