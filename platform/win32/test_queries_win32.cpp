// The layer's test queries, answered by the system on Windows.
#include "win32/win32.h"

HMODULE PlatformModuleOf(const void* addressInModule)
{
    HMODULE module = nullptr;
    // A null address, or one that no loaded module holds, answers null. The unchanged-refcount
    // flag leaves the module's count alone, so the caller has nothing to free.
    if (addressInModule == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInModule), &module))
        return nullptr;
    return module;
}

DWORD PlatformLiveWindowCount(void)
{
    // Children are counted once each: EnumChildWindows already walks every descendant.
    DWORD count = 0;
    // The outer callback counts the calling thread's top-level windows and the inner one counts
    // their descendants; both add into count through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM total) -> BOOL {
            ++*reinterpret_cast<DWORD*>(total);
            EnumChildWindows(
                window,
                [](HWND, LPARAM inner) -> BOOL {
                    ++*reinterpret_cast<DWORD*>(inner);
                    return TRUE;
                },
                total);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

DWORD PlatformLiveGdiObjectCount(void)
{
    return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
}

// Ignores both arguments and answers FALSE for any name, null included.
BOOL PlatformFailFunction(const char*, unsigned)
{
    return FALSE;
}
