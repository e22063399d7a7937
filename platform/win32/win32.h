// The Windows functions the plug-ins call, by their own names. On Windows they are
// the system's; elsewhere this layer provides them (wide paths become UTF-8, the
// slim reader/writer lock is a POSIX rwlock, the mutex and semaphore are unnamed,
// windows and drawing live in memory: see README.md beside this file).
// Plug-in code includes this header and never tests the platform itself.
//
// Resource scripts include it too: under the resource compiler (RC_INVOKED) only the
// numeric constants are seen.
#pragma once

#ifndef RC_INVOKED
#include <cstddef>
#include <cstdint>
#include <string>
#endif

#ifdef _WIN32
#include <windows.h>
#define PLATFORM_LAYER_API
#ifndef PLUGIN_EXPORT  // defined empty where a .def file names the exports
#define PLUGIN_EXPORT __declspec(dllexport)
#endif
// On Windows the system calls DllMain itself.
#define PLATFORM_LIBRARY_ENTRY_ROUTINE(entry)
#ifndef RC_INVOKED
// What tests ask of the system as they ask this layer elsewhere: the module holding an
// address, the live windows of the calling thread and the process's GDI objects. The
// system's functions cannot be made to fail: PlatformFailFunction answers FALSE.
HMODULE PlatformModuleOf(const void* addressInModule);
DWORD PlatformLiveWindowCount(void);
DWORD PlatformLiveGdiObjectCount(void);
BOOL PlatformFailFunction(const char* functionName, unsigned succeedingCalls);
#endif
#else

// Window and drawing constants, as the system numbers them. Plain numbers, so that
// resource scripts can use them too.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW                                                                        \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_CONTROLPARENT 0x00010000L

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CONTROL 0x0400L

#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L

#ifndef RC_INVOKED
// Resource names and types: an integer id below 65536 travels as a pointer value.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_DIALOG MAKEINTRESOURCEA(5)

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((DWORD)(WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((DWORD)(WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))

#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | (((WORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFFu
#endif

#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111

#define CBN_SELCHANGE 1

#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)

#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define GWL_EXSTYLE (-20)
#define GWL_STYLE (-16)
#define GWLP_ID (-12)
#define GWLP_HINSTANCE (-6)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define SW_HIDE 0
#define SW_SHOW 5

#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x00000000
#define LR_CREATEDIBSECTION 0x00002000

#define DIB_RGB_COLORS 0
#define BI_RGB 0L
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

#define DEFAULT_GUI_FONT 17
#define FW_NORMAL 400

#ifndef RC_INVOKED
#define PLATFORM_LAYER_API __attribute__((visibility("default")))
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef uint32_t DWORD;
// 32 bits as on Windows, so that the records below keep their documented sizes.
typedef int32_t LONG;
typedef void* HANDLE;
typedef void* HMODULE;
typedef HMODULE HINSTANCE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPSECURITY_ATTRIBUTES;
typedef void* LPOVERLAPPED;
typedef void (*FARPROC)(void);
typedef struct {
    void* Ptr;
} SRWLOCK, *PSRWLOCK;

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef unsigned int UINT;
typedef int INT;
typedef wchar_t WCHAR;
typedef char* LPSTR;
typedef wchar_t* LPWSTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef void* HGLOBAL;
// Distinct handle types as in the system's strict mode; any of the drawing objects
// converts to HGDIOBJ.
typedef struct HWND__* HWND;
typedef struct HDC__* HDC;
typedef struct HBITMAP__* HBITMAP;
typedef struct HFONT__* HFONT;
typedef struct HMENU__* HMENU;
typedef struct HRSRC__* HRSRC;
typedef void* HGDIOBJ;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION;

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(RECT) == 16, "RECT is four 32-bit values");

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u

// Error codes GetLastError answers, as the system numbers them.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_NOT_OWNER 288u
#define ERROR_TOO_MANY_POSTS 298u
#define ERROR_INVALID_DATA 13u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_TLW_WITH_WSCHILD 1406u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_INVALID_INDEX 1413u
#define ERROR_CONTROL_ID_NOT_FOUND 1421u
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#pragma GCC visibility push(default)
extern "C" {
// The calling thread's code of its last failure.
DWORD GetLastError(void);
void SetLastError(DWORD errorCode);

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// Renames a file; with MOVEFILE_REPLACE_EXISTING an existing file of the new name is
// replaced in one step (no moment without a file of that name).
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// The slim reader/writer lock. Plug-ins find these through LoadLibraryA("kernel32.dll")
// and GetProcAddress, as on Windows; they are declared here for the layer's own tests.
void InitializeSRWLock(PSRWLOCK lock);
void AcquireSRWLockShared(PSRWLOCK lock);
void ReleaseSRWLockShared(PSRWLOCK lock);
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);

// Test switch of this layer: GetProcAddress answers null for this procedure name
// from now on (null restores every name). Lets tests run the lock's fallback.
void PlatformHideProcedure(const char* procName);
bool PlatformProcedureHidden(const char* procName);

// ---- Windows, dialogs and drawing ----------------------------------------------------
//
// Everything lives in memory; nothing reaches a screen. One thread per panel is
// enough, and several panels may be open at once: the tables are locked, and no lock
// is held while a window or dialog procedure runs, so procedures may call back in.
//
// Texts: wchar_t is 32 bits here, so the wide (W) functions take and give UTF-32 where
// Windows has UTF-16. Code that formats L"%u kbit/s" with swprintf and passes it with
// SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, (LPARAM)text) works unchanged on
// both; CB_GETLBTEXTLEN counts wchar_t units without the terminator, as on Windows.
// The ANSI (A) functions take and give UTF-8 (this platform's code page) and count bytes.
//
// Windows have no frame: a window's rectangle is its client rectangle. GetWindowRect
// answers the window's position accumulated over its parents. Every window has its own
// 32-bit drawing surface the size of its client area, filled with the dialog face
// colour RGB(240, 240, 240) when it is first drawn on, resized or erased.
//
// Dialog templates (extended form only) are laid out in dialog units with fixed base
// units: 7×15 pixels with DS_SETFONT (Segoe UI 9 pt at 96 dpi, whatever face the
// template names), 8×16 without. x pixels = MulDiv(x, 7, 4), y pixels = MulDiv(y, 15, 8).
// The dialog manager creates the template's font and sends WM_SETFONT to the dialog
// procedure and every control before WM_INITDIALOG, as on Windows.
//
// The dialog is created hidden and shown after WM_INITDIALOG when its template says
// WS_VISIBLE; WM_INITDIALOG's wParam is the first WS_TABSTOP control.
//
// Window classes: the predefined "COMBOBOX" (atom 0x0085 in templates) and "STATIC"
// (atom 0x0082; a plain window without behaviour, good as a host's parent window);
// dialogs are "#32770". A dialog's messages go to its dialog procedure; when it answers
// 0 the dialog manager's own handling follows (WM_SETFONT/WM_GETFONT keep the font,
// WM_PAINT paints as BeginPaint and EndPaint do, WM_ERASEBKGND fills the surface with the
// face colour, WM_CLOSE does nothing more) and SendMessage gives that handling's result;
// when it answers non-zero SendMessage gives 0, except for WM_INITDIALOG, whose answer
// is passed on. A combo box's rectangle is the one it was given, its dropped-down size.
// GWLP_HINSTANCE is the
// module a window was created with (for a dialog, the one its template came from).
// Destroying a window sends WM_DESTROY to it and then to its descendants; the dialog
// manager's template font goes with the dialog. Handles are never reused.

// Resources of a module: registered by the module's embedded resource bytes (see
// add_windows_resources in platform/win32/WindowsResources.cmake). Names and types are
// integer ids (MAKEINTRESOURCEA) or names, compared without regard to case.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resourceData);
DWORD SizeofResource(HMODULE module, HRSRC resource);

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL ShowWindow(HWND window, int command);

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
// Every descendant, parents before their children, in creation order.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);
int GetClassNameW(HWND window, LPWSTR className, int maxCount);
int GetClassNameA(HWND window, LPSTR className, int maxCount);

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
// Moves points from the client coordinates of one window to those of another (null: the
// screen's). The result holds the horizontal offset in its low word and the vertical one
// in its high word; 0 with an unknown window.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// The whole window is invalidated, whatever rect says; UpdateWindow then sends WM_PAINT
// once. A window is invalid (to be erased) from its creation. A window that is not
// visible (it or a parent hidden) gets no WM_PAINT: it stays invalid until shown and
// updated. Painting is the procedure's: the window stays invalid until BeginPaint, which
// a procedure calls itself or the default handling of WM_PAINT calls for it.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// Validates the whole window and answers a display context on its surface (null for an
// unknown window or a null paint). When an erase is pending (a new window, a move with
// repaint, a showing, InvalidateRect with erase) it first sends WM_ERASEBKGND with that
// context; fErase tells whether the procedure left the erasing undone (answered 0 without
// the default handling). rcPaint is the client rectangle. EndPaint gives the context back.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// (number * numerator) / denominator with the exact 64-bit product, rounded to the
// nearest integer, halves away from zero; -1 on overflow or a zero denominator.
int MulDiv(int number, int numerator, int denominator);

// Bitmaps: 32 bits per pixel, uncompressed (BI_RGB) only, loaded without stretching
// (cx and cy 0 or the bitmap's own size).
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT load);
int GetObjectW(HANDLE object, int size, LPVOID buffer);
int GetObjectA(HANDLE object, int size, LPVOID buffer);
HGDIOBJ GetStockObject(int object);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, LPVOID bits,
              LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits,
              const BITMAPINFO* info, UINT usage);
// Without stretching (equal source and destination sizes); per channel, with constant
// alpha 255 and AC_SRC_ALPHA: dst = src + dst * (255 - srcAlpha) / 255, quotient truncated.
BOOL AlphaBlend(HDC destination, int xDest, int yDest, int widthDest, int heightDest, HDC source,
                int xSrc, int ySrc, int widthSrc, int heightSrc, BLENDFUNCTION blend);
COLORREF GetPixel(HDC dc, int x, int y);

// Test switches of this layer: the named function (one of "CreateDialogParamA",
// "LoadImageA", "GetDIBits", "SetDIBits") fails from now on, after succeeding
// succeedingCalls more times; null restores every function. FALSE for another name.
BOOL PlatformFailFunction(const char* functionName, unsigned succeedingCalls);
// Windows, device contexts and bitmaps alive now (stock objects not counted), so that
// tests can see what a panel leaves behind.
DWORD PlatformLiveWindowCount(void);
DWORD PlatformLiveGdiObjectCount(void);
// Makes the resource bytes (a compiled .res image) findable in the module that holds
// moduleAddress; called by the code that add_windows_resources generates. FALSE (and
// nothing registered) when the bytes are not a well-formed .res image.
BOOL PlatformRegisterResources(const void* moduleAddress, const void* resBytes, size_t size);
void PlatformUnregisterResources(const void* resBytes);
}
#pragma GCC visibility pop

// The library entry routine's role on this platform: call entry(module, DLL_PROCESS_ATTACH)
// when the shared library is loaded, with the library's own module handle.
PLATFORM_LAYER_API HMODULE PlatformModuleOf(const void* addressInModule);
#define PLATFORM_LIBRARY_ENTRY_ROUTINE(entry)                                                      \
    __attribute__((constructor)) static void PlatformLibraryAttach_##entry()                       \
    {                                                                                              \
        entry(PlatformModuleOf((const void*)&PlatformLibraryAttach_##entry), DLL_PROCESS_ATTACH,   \
              nullptr);                                                                            \
    }
#endif  // RC_INVOKED
#endif  // _WIN32

#ifndef RC_INVOKED
// A platform wide path as the UTF-8 name that the MPEG-4 library takes. Empty when the
// path is null, empty or not valid text (a lone surrogate, a value past U+10FFFF).
PLATFORM_LAYER_API std::string PlatformPathToUtf8(const wchar_t* path);
// Path separator for directory creation: '\\' on Windows, '/' here.
PLATFORM_LAYER_API wchar_t PlatformPathSeparator();
// Code units at the start of path that belong to its root and so never end a folder: on
// Windows the first three (a drive root such as "C:\\" or the start of a share name), here
// the leading separators ("/" of an absolute path; none for a relative one). Never more
// than the path's length.
PLATFORM_LAYER_API std::size_t PlatformPathRootLength(const wchar_t* path);
#endif  // RC_INVOKED
