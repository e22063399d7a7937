// Windows and dialogs: templates turned into windows, message dispatch, the combo box,
// destruction, placement and painting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resource_builders.h"
#include "win32/win32.h"

using namespace resource_builders;

namespace {

// Takes the address of a static in this program and asks the layer which module holds it. Resource
// lookups then find the templates and bitmap built into the test program.
HMODULE ProgramModule()
{
    static int marker;
    return PlatformModuleOf(&marker);
}

// One call to a recording procedure, kept in arrival order.
struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool visible;  // whether the window was visible when the message came
};

// What the test dialog procedure saw, and what it answers.
struct Recorder {
    std::vector<Message> messages;
    // The value returned for every message. Tests set it to see how the dialog manager passes it
    // on.
    INT_PTR answer = 0;

    // Only the message numbers, in order, for comparing whole sequences with a vector literal.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> codes;
        for (const Message& m : messages)
            codes.push_back(m.message);
        return codes;
    }
    // Counts one message, for checks that only care how often it came, such as WM_PAINT.
    size_t Count(UINT message) const
    {
        size_t count = 0;
        for (const Message& m : messages)
            count += m.message == message;
        return count;
    }
};
// Global because a dialog procedure gets no context pointer. SetUp and several loops reset it so
// that earlier messages cannot leak into a check.
Recorder recorder;

// Records whether the window was visible at that moment. This lets a test see that WM_INITDIALOG
// arrives before the dialog is shown.
INT_PTR CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    recorder.messages.push_back(
        {window, message, wParam, lParam, IsWindowVisible(window) != FALSE});
    return recorder.answer;
}

// Each test gets a visible top-level STATIC window at screen (50,60), 400×300, as its parent. It
// must end with as many live windows and GDI objects as it started with.
class Parent : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder = Recorder();
        // The counts are taken before the parent exists, so TearDown also requires the parent and
        // everything under it to be gone.
        windowsBefore_ = PlatformLiveWindowCount();
        gdiBefore_ = PlatformLiveGdiObjectCount();
        parent_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED | WS_VISIBLE, 50, 60, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override
    {
        // Some tests destroy the parent themselves, and IsWindow avoids a second DestroyWindow.
        if (IsWindow(parent_))
            DestroyWindow(parent_);
        // Disarms any failure switch a test set, so it cannot make later tests fail.
        PlatformFailFunction(nullptr, 0);
        // Every test leaves the layer as it found it.
        EXPECT_EQ(PlatformLiveWindowCount(), windowsBefore_);
        EXPECT_EQ(PlatformLiveGdiObjectCount(), gdiBefore_);
    }
    // A drop-down-list combo box with id 7 at the parent's origin. The style argument adds bits
    // such as CBS_SORT.
    HWND Combo(DWORD style = 0)
    {
        return CreateWindowExW(0, L"ComboBox", L"",
                               WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | style, 0, 0, 80, 68,
                               parent_, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    }
    HWND parent_ = nullptr;
    DWORD windowsBefore_ = 0;
    DWORD gdiBefore_ = 0;
};

RECT Rect(HWND window, bool onScreen)
{
    // Starts at -1 on every side, so a call that leaves it untouched matches none of the expected
    // rectangles.
    RECT rect{-1, -1, -1, -1};
    if (onScreen)
        GetWindowRect(window, &rect);
    else
        GetClientRect(window, &rect);
    return rect;
}

// RECT has no equality of its own, so tests compare through EXPECT_TRUE(a == b).
bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Reads one entry by asking for its length first, then filling a buffer one longer. "<error>"
// stands for a CB_ERR length.
std::wstring EntryText(HWND box, int index)
{
    LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, index, 0);
    if (length < 0)
        return L"<error>";
    // Pre-filled with '?', so a reply that skips the terminator leaves '?' in the last place and
    // fails the check below.
    std::wstring text(static_cast<size_t>(length) + 1, L'?');
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data())),
              length);
    EXPECT_EQ(text.back(), L'\0');
    text.pop_back();
    return text;
}

}  // namespace

TEST_F(Parent, DialogIsBuiltFromItsTemplate)
{
    // Template 104 comes from the program's resources. 0x5EED is the creation parameter and is
    // expected back as WM_INITDIALOG's lParam.
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0x5EED);
    ASSERT_NE(dialog, nullptr) << GetLastError();

    // The font first, then initialisation with the parameter and the first tab stop, while hidden.
    ASSERT_EQ(recorder.Codes(), (std::vector<UINT>{WM_SETFONT, WM_INITDIALOG}));
    const Message& init = recorder.messages[1];
    EXPECT_EQ(init.window, dialog);
    EXPECT_EQ(init.lParam, 0x5EED);
    // wParam names the first tab stop, control 1001.
    EXPECT_EQ(reinterpret_cast<HWND>(init.wParam), GetDlgItem(dialog, 1001));
    // The dialog is hidden during initialisation yet visible afterwards, so it is shown only after
    // WM_INITDIALOG returns.
    EXPECT_FALSE(init.visible);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetParent(dialog), parent_);

    // Controls in template order, with their classes, ids and rectangles in pixels
    // (base units 7×15: x * 7 / 4 and y * 15 / 8, rounded).
    struct Control {
        int id;
        const char* className;
        RECT client;
        RECT onScreen;  // the parent at (50,60), the dialog at (0,0) in it
    };
    // Screen rectangles add the parent's origin (50,60) to the control's pixel position, so 1001
    // at (84,2) ends up at (134,62).
    const Control controls[] = {
        {1001, "ComboBox", {0, 0, 114, 68}, {50 + 84, 60 + 2, 50 + 84 + 114, 60 + 2 + 68}},
        {1002, "ComboBox", {0, 0, 79, 68}, {50, 62, 50 + 79, 62 + 68}},
        {1003, "Static", {0, 0, 53, 17}, {50 + 7, 60 + 38, 50 + 7 + 53, 60 + 38 + 17}},
    };
    // Children are walked from GW_CHILD through GW_HWNDNEXT, so the loop checks that controls were
    // created in template order.
    HWND child = GetWindow(dialog, GW_CHILD);
    // Each control must carry the same font the dialog got from its template.
    HFONT templateFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    EXPECT_NE(templateFont, nullptr);
    for (const Control& control : controls) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child, GetDlgItem(dialog, control.id));
        EXPECT_EQ(GetDlgCtrlID(child), control.id);
        char className[32];
        // GetClassNameA returns the copied length without the terminator, for example 8 for
        // "ComboBox".
        EXPECT_EQ(GetClassNameA(child, className, sizeof className),
                  static_cast<int>(std::strlen(control.className)));
        EXPECT_STREQ(className, control.className);
        EXPECT_TRUE(Rect(child, false) == control.client) << control.id;
        EXPECT_TRUE(Rect(child, true) == control.onScreen) << control.id;
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), templateFont);
        EXPECT_NE(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, 0);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // Exactly three controls: no sibling follows the last one.
    EXPECT_EQ(child, nullptr);
    // 118×39 units.
    EXPECT_TRUE(Rect(dialog, false) == (RECT{0, 0, 207, 73}));
    char className[8];
    GetClassNameA(dialog, className, sizeof className);
    // The layer reports dialogs under the standard dialog class name.
    EXPECT_STREQ(className, "#32770");
    DestroyWindow(dialog);
}

TEST_F(Parent, DialogWithoutFontOrVisibleStyle)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(105), parent_, RecordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Template 105 sets no font, so only WM_INITDIALOG arrives. Without the visible style, the
    // dialog stays hidden.
    EXPECT_EQ(recorder.Codes(), std::vector<UINT>{WM_INITDIALOG});
    EXPECT_EQ(reinterpret_cast<HWND>(recorder.messages[0].wParam), GetDlgItem(dialog, 2002));
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
    // Base units 8×16: 10,20 40×16 units.
    EXPECT_TRUE(Rect(dialog, true) == (RECT{50 + 20, 60 + 40, 50 + 20 + 80, 60 + 40 + 32}));
    DestroyWindow(dialog);
}

TEST_F(Parent, DialogCreationFailuresLeaveNothingBehind)
{
    // Templates registered here belong to the layer's own module rather than the program's, and
    // later calls name that module.
    const void* layer = AddressInLayerModule();
    HMODULE layerModule = PlatformModuleOf(layer);
    const ItemTemplate combo{WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 10, 10, 1, Ordinal(0x0085)};
    // The sound template has two combo items. Each variant below copies it and breaks one thing.
    std::vector<uint8_t> sound = DialogTemplateBytes(WS_CHILD | DS_SETFONT, 20, 20, {combo, combo});
    std::vector<uint8_t> cut = sound;
    // Drops the last six bytes, so the second item ends early.
    cut.resize(cut.size() - 6);
    std::vector<uint8_t> oldForm = sound;
    oldForm[0] = 0;  // version 0: not an extended template
    std::vector<uint8_t> tooManyItems = sound;
    // Claims three items while the bytes hold only two.
    tooManyItems[16] = 3;
    std::vector<uint8_t> trailing = sound;
    // Adds eight zero bytes after the last item.
    trailing.insert(trailing.end(), 8, 0);

    // All templates go under resource type 5, the dialog type. Id 8 is never recorded, which the
    // "no such template" case relies on.
    ResImage image;
    image.Record(Ordinal(5), Ordinal(1), sound);
    image.Record(Ordinal(5), Ordinal(2), cut);
    image.Record(Ordinal(5), Ordinal(3), oldForm);
    image.Record(Ordinal(5), Ordinal(4), tooManyItems);
    // Id 5 carries a negative dimension.
    image.Record(Ordinal(5), Ordinal(5), DialogTemplateBytes(WS_CHILD, -4, 20, {}));
    image.Record(
        Ordinal(5), Ordinal(6),
        DialogTemplateBytes(WS_CHILD, 20, 20, {{WS_CHILD, 0, 0, 1, 1, 1, Ordinal(0x0080)}}));
    image.Record(
        Ordinal(5), Ordinal(7),
        DialogTemplateBytes(WS_CHILD, 20, 20, {{WS_CHILD, 0, 0, 1, 1, 1, Named(u"LISTVIEW")}}));
    image.Record(Ordinal(5), Ordinal(9), trailing);
    // Registered against the layer's address. The same data pointer unregisters it at the end.
    ASSERT_TRUE(PlatformRegisterResources(layer, image.bytes.data.data(), image.bytes.data.size()));

    struct Case {
        const char* what;
        int id;
        HWND parent;
        DWORD error;
    };
    // Every bad template or argument must return null with its own last error. No message may
    // reach the procedure, so nothing half-built is ever seen.
    const Case cases[] = {
        {"cut short", 2, parent_, ERROR_INVALID_DATA},
        {"not extended", 3, parent_, ERROR_INVALID_DATA},
        {"more items than bytes", 4, parent_, ERROR_INVALID_DATA},
        {"bytes after the last item", 9, parent_, ERROR_INVALID_DATA},
        {"negative size", 5, parent_, ERROR_INVALID_DATA},
        {"button class", 6, parent_, ERROR_CANNOT_FIND_WND_CLASS},
        {"unknown class name", 7, parent_, ERROR_CANNOT_FIND_WND_CLASS},
        {"no such template", 8, parent_, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"child without parent", 1, nullptr, ERROR_TLW_WITH_WSCHILD},
        {"destroyed parent", 1, reinterpret_cast<HWND>(0x2), ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        recorder = Recorder();
        // Cleared first, so an error left by an earlier case cannot pass the check.
        SetLastError(0);
        EXPECT_EQ(
            CreateDialogParamA(layerModule, MAKEINTRESOURCEA(c.id), c.parent, RecordingProc, 0),
            nullptr)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_TRUE(recorder.messages.empty()) << c.what;
    }
    // The sound one works, and the switch makes it fail after the chosen number of calls.
    ASSERT_TRUE(PlatformFailFunction("CreateDialogParamA", 1));
    HWND first = CreateDialogParamA(layerModule, MAKEINTRESOURCEA(1), parent_, RecordingProc, 0);
    EXPECT_NE(first, nullptr);
    recorder = Recorder();
    EXPECT_EQ(CreateDialogParamA(layerModule, MAKEINTRESOURCEA(1), parent_, RecordingProc, 0),
              nullptr);
    EXPECT_EQ(CreateDialogParamA(layerModule, MAKEINTRESOURCEA(1), parent_, RecordingProc, 0),
              nullptr);
    EXPECT_TRUE(recorder.messages.empty());
    // Arming the switch for CreateWindowExW is refused.
    EXPECT_FALSE(PlatformFailFunction("CreateWindowExW", 0));
    // Null disarms the switch, after which the same template creates a dialog again.
    PlatformFailFunction(nullptr, 0);
    HWND again = CreateDialogParamA(layerModule, MAKEINTRESOURCEA(1), parent_, RecordingProc, 0);
    EXPECT_NE(again, nullptr);
    // Both dialogs are destroyed before their resources are unregistered.
    DestroyWindow(first);
    DestroyWindow(again);
    PlatformUnregisterResources(image.bytes.data.data());
}

TEST_F(Parent, ComboBoxAnswersAsDocumented)
{
    HWND box = Combo();
    ASSERT_NE(box, nullptr);
    // Each step sends one message, then checks its answer, CB_GETCURSEL and CB_GETCOUNT.
    struct Step {
        UINT message;
        WPARAM wParam;
        const wchar_t* text;  // CB_ADDSTRING's text
        LRESULT answer;
        int selectionAfter;  // CB_GETCURSEL afterwards
        int countAfter;
    };
    // After three adds the list holds Stereo, Auto and the empty text. Index 3 is past the end, so
    // it answers CB_ERR and clears the selection; -1 and -7 clear it too. Length 6 is "Stereo" and
    // length 0 is the empty entry. The reset answers CB_OKAY and empties the list.
    const Step steps[] = {
        {CB_GETCURSEL, 0, nullptr, CB_ERR, CB_ERR, 0},
        {CB_SETCURSEL, 0, nullptr, CB_ERR, CB_ERR, 0},  // empty list
        {CB_ADDSTRING, 0, L"Stereo", 0, CB_ERR, 1},
        {CB_ADDSTRING, 0, L"Auto", 1, CB_ERR, 2},  // unsorted: appended
        {CB_ADDSTRING, 0, L"", 2, CB_ERR, 3},
        {CB_SETCURSEL, 1, nullptr, 1, 1, 3},
        {CB_SETCURSEL, 3, nullptr, CB_ERR, CB_ERR, 3},  // past the end clears
        {CB_SETCURSEL, 2, nullptr, 2, 2, 3},
        {CB_SETCURSEL, static_cast<WPARAM>(-1), nullptr, CB_ERR, CB_ERR, 3},
        {CB_SETCURSEL, 0, nullptr, 0, 0, 3},
        {CB_SETCURSEL, static_cast<WPARAM>(-7), nullptr, CB_ERR, CB_ERR, 3},
        {CB_SETCURSEL, 0, nullptr, 0, 0, 3},
        {CB_ADDSTRING, 0, L"Mono", 3, 0, 4},  // adding keeps the selection
        {CB_GETCOUNT, 0, nullptr, 4, 0, 4},
        {CB_GETLBTEXTLEN, 0, nullptr, 6, 0, 4},
        {CB_GETLBTEXTLEN, 2, nullptr, 0, 0, 4},
        {CB_GETLBTEXTLEN, 4, nullptr, CB_ERR, 0, 4},
        {CB_GETLBTEXTLEN, static_cast<WPARAM>(-1), nullptr, CB_ERR, 0, 4},
        {CB_RESETCONTENT, 0, nullptr, CB_OKAY, CB_ERR, 0},
        {CB_ADDSTRING, 0, L"After reset", 0, CB_ERR, 1},
    };
    int index = 0;
    for (const Step& step : steps) {
        // Null text for every message except CB_ADDSTRING, which gives lParam 0.
        LPARAM lParam = reinterpret_cast<LPARAM>(step.text);
        EXPECT_EQ(SendMessageW(box, step.message, step.wParam, lParam), step.answer)
            << "step " << index;
        EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), step.selectionAfter) << "step " << index;
        EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), step.countAfter) << "step " << index;
        ++index;
    }
    // After the reset, the only entry is the one added last.
    EXPECT_EQ(EntryText(box, 0), L"After reset");
    // An out-of-range index must leave this buffer untouched, as checked below.
    wchar_t buffer[4] = L"xyz";
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
    // A null buffer or null text is refused with CB_ERR.
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, 0), CB_ERR);
    EXPECT_STREQ(buffer, L"xyz");
}

TEST_F(Parent, WindowClassesAreFoundByTheirWholeNames)
{
    // Letters past U+10FFFF that would read "COMBOBOX" if cut to 16 bits.
    const wchar_t pastUnicode[] = {
        static_cast<wchar_t>(0x110043), L'O', L'M', L'B', L'O', L'B', L'O', L'X', 0};
    // 0xD800 opens a surrogate pair that never gets its second half.
    const wchar_t loneSurrogate[] = {
        L'S', L'T', L'A', L'T', L'I', L'C', static_cast<wchar_t>(0xD800), 0};
    struct Case {
        const char* what;
        LPCWSTR className;
        const char* madeClass;  // null: not made
    };
    // Names match regardless of case, but only as whole valid strings. An atom, a code point past
    // U+10FFFF, a lone surrogate and null all fail.
    const Case cases[] = {
        {"combo box, any case", L"comboBOX", "ComboBox"},
        {"static", L"Static", "Static"},
        {"unknown", L"BUTTON", nullptr},
        {"atom", MAKEINTRESOURCEW(0x0085), nullptr},
        {"past Unicode", pastUnicode, nullptr},
        {"lone surrogate", loneSurrogate, nullptr},
        {"none", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Reset so that each failure's error is its own.
        SetLastError(ERROR_SUCCESS);
        HWND window = CreateWindowExW(0, c.className, L"", WS_CHILD, 0, 0, 10, 10, parent_,
                                      reinterpret_cast<HMENU>(9), nullptr, nullptr);
        if (c.madeClass == nullptr) {
            EXPECT_EQ(window, nullptr) << c.what;
            EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS) << c.what;
            continue;
        }
        ASSERT_NE(window, nullptr) << c.what;
        char className[16];
        // The window reports the class's own spelling rather than the caller's: "comboBOX" gives
        // "ComboBox".
        GetClassNameA(window, className, sizeof className);
        EXPECT_STREQ(className, c.madeClass) << c.what;
        DestroyWindow(window);
    }
}

TEST_F(Parent, ComboBoxTextsAreWholeCodePoints)
{
    HWND box = Combo();
    // "96000 Hz" and a name with letters beyond ASCII and beyond 16 bits.
    const wchar_t wide[] = L"Gr\u00fc\u00dfe \U0001D11E";
    // In an unsorted box, the adds return indices 0 and 1.
    ASSERT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"96000 Hz")), 0);
    ASSERT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide)), 1);
    EXPECT_EQ(EntryText(box, 0), L"96000 Hz");
    // Texts come back unchanged, including a code point beyond 16 bits.
    EXPECT_EQ(EntryText(box, 1), wide);
    // Lengths count wchar_t units: G r ü ß e space 𝄞.
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 1, 0), 7);
}

TEST_F(Parent, SortedComboBoxInsertsInOrder)
{
    HWND box = Combo(CBS_SORT);
    struct Add {
        const wchar_t* text;
        LRESULT position;
    };
    // Ordering ignores case, and an equal entry goes after the existing one. mono goes to 0, Auto
    // to 0 before it, Stereo to 2, auto to 1 after Auto, and Parametric to 3. This gives Auto,
    // auto, mono, Parametric, Stereo.
    const Add adds[] = {
        {L"mono", 0}, {L"Auto", 0}, {L"Stereo", 2}, {L"auto", 1}, {L"Parametric", 3}};
    for (const Add& add : adds)
        EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(add.text)),
                  add.position)
            << add.text;
    // A selection stays on its entry when another is inserted before it.
    ASSERT_EQ(SendMessageW(box, CB_SETCURSEL, 4, 0), 4);
    // "A" sorts to index 0, so Stereo moves from 4 to 5 and the selection moves with it.
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"A"));
    EXPECT_EQ(EntryText(box, static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0))), L"Stereo");
}

TEST_F(Parent, SelectingFromTheProgramSendsNoNotification)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Drops the creation messages, so only later ones count.
    recorder.messages.clear();
    HFONT hostFont = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    ASSERT_NE(hostFont, nullptr);
    // Adding, selecting, resetting and setting a font from the program must not reach the dialog
    // procedure as notifications.
    EXPECT_EQ(SendDlgItemMessageW(dialog, 1001, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Auto")),
              0);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 1001, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 1001, CB_RESETCONTENT, 0, 0), CB_OKAY);
    SendDlgItemMessageW(dialog, 1002, WM_SETFONT, reinterpret_cast<WPARAM>(hostFont), FALSE);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, 1002, WM_GETFONT, 0, 0)),
              hostFont);
    // No such control: nothing is sent.
    SetLastError(0);
    // A missing control answers 0 and sets ERROR_CONTROL_ID_NOT_FOUND.
    EXPECT_EQ(SendDlgItemMessageW(dialog, 4242, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    // A notification reaches the procedure only when sent.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1002, CBN_SELCHANGE), 0);
    ASSERT_EQ(recorder.Codes(), std::vector<UINT>{WM_COMMAND});
    // The procedure sees the control id in the low word and the notification code in the high
    // word.
    EXPECT_EQ(LOWORD(recorder.messages[0].wParam), 1002);
    EXPECT_EQ(HIWORD(recorder.messages[0].wParam), CBN_SELCHANGE);
    DestroyWindow(dialog);
}

TEST_F(Parent, DialogAnswersAndUserData)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    int panel = 0;
    // SetWindowLongPtrW answers the previous value: 0 the first time, then the stored pointer.
    EXPECT_EQ(SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&panel)), 0);
    // GWL_USERDATA reads the same slot as GWLP_USERDATA.
    EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&panel));
    EXPECT_EQ(SetWindowLongPtrW(dialog, GWLP_USERDATA, 0), reinterpret_cast<LONG_PTR>(&panel));
    SetLastError(0);
    // An unknown index answers 0 with ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrW(dialog, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    // A handled message answers 0, whatever the procedure returned; initialisation's answer passes.
    recorder.answer = 77;
    // 77 is nonzero, so WM_GETFONT counts as handled and the caller gets 0. WM_INITDIALOG's 77
    // comes back as it is.
    EXPECT_EQ(SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(dialog, WM_INITDIALOG, 0, 0), 77);
    recorder.answer = 0;
    // With answer 0, the default handling runs and returns a nonzero font handle.
    EXPECT_NE(SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
    DestroyWindow(dialog);
}

TEST_F(Parent, EndDialogHidesAndKeeps)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0);
    ASSERT_TRUE(IsWindowVisible(dialog));
    // EndDialog on this modeless dialog hides it without destroying it.
    EXPECT_TRUE(EndDialog(dialog, 0));
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_FALSE(IsWindowVisible(dialog));
    // Its controls are hidden with it, yet still answer.
    HWND list = GetDlgItem(dialog, 1001);
    EXPECT_FALSE(IsWindowVisible(list));
    // Index 0 shows that the hidden combo box still handles messages.
    EXPECT_EQ(SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"x")), 0);
    DestroyWindow(dialog);
}

TEST_F(Parent, DestroyingAParentDestroysItsChildren)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    std::vector<HWND> all{parent_, dialog};
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        all.push_back(child);
    // The parent, the dialog and its three controls.
    ASSERT_EQ(all.size(), 5u);
    recorder.messages.clear();
    EXPECT_TRUE(DestroyWindow(parent_));
    // The dialog procedure sees a single WM_DESTROY, and every child goes with its parent.
    EXPECT_EQ(recorder.Codes(), std::vector<UINT>{WM_DESTROY});
    for (HWND window : all) {
        EXPECT_FALSE(IsWindow(window));
        SetLastError(0);
        // Each dead handle fails. SendMessageW answers 0 with ERROR_INVALID_WINDOW_HANDLE, and
        // DestroyWindow and MoveWindow return false.
        EXPECT_EQ(SendMessageW(window, CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_FALSE(DestroyWindow(window));
        EXPECT_FALSE(MoveWindow(window, 0, 0, 1, 1, FALSE));
    }
    // New windows never take an old handle.
    HWND fresh =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    for (HWND window : all)
        EXPECT_NE(fresh, window);
    DestroyWindow(fresh);
}

TEST_F(Parent, DestroyingAChildDetachesIt)
{
    HWND first = Combo();
    HWND second = Combo();
    // GW_CHILD gives the first child created.
    EXPECT_EQ(GetWindow(parent_, GW_CHILD), first);
    EXPECT_TRUE(DestroyWindow(first));
    // The second child moves up and has no sibling after it, and the parent survives.
    EXPECT_EQ(GetWindow(parent_, GW_CHILD), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
    EXPECT_TRUE(IsWindow(parent_));
}

TEST_F(Parent, PlacementIsRelativeToTheParent)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0);
    HWND list = GetDlgItem(dialog, 1002);
    // MoveWindow positions are in the parent's client coordinates. The dialog at (5,7) in the
    // parent at (50,60) lands at screen (55,67), and the list at (0,3) in the dialog lands at
    // (55,70).
    EXPECT_TRUE(MoveWindow(dialog, 5, 7, 258, 90, FALSE));
    EXPECT_TRUE(MoveWindow(list, 0, 3, 100, 85, FALSE));
    EXPECT_TRUE(Rect(dialog, false) == (RECT{0, 0, 258, 90}));
    EXPECT_TRUE(Rect(dialog, true) == (RECT{55, 67, 55 + 258, 67 + 90}));
    EXPECT_TRUE(Rect(list, false) == (RECT{0, 0, 100, 85}));
    EXPECT_TRUE(Rect(list, true) == (RECT{55, 70, 155, 155}));
    // Points between client areas.
    POINT points[2] = {{55, 70}, {155, 155}};
    // Mapping from the screen to the dialog subtracts its origin (55,67). (55,70) becomes (0,3)
    // and (155,155) becomes (100,88), and the answer packs -55 and -67 into its low and high
    // words.
    EXPECT_EQ(MapWindowPoints(nullptr, dialog, points, 2), static_cast<int>(MAKELPARAM(-55, -67)));
    EXPECT_TRUE((points[0].x == 0 && points[0].y == 3 && points[1].x == 100 && points[1].y == 88));
    // Mapping from the list at screen (55,70) to the parent at (50,60) adds (5,10), so (0,3)
    // becomes (5,13).
    EXPECT_EQ(MapWindowPoints(list, parent_, points, 1), static_cast<int>(MAKELPARAM(5, 10)));
    EXPECT_TRUE((points[0].x == 5 && points[0].y == 13));
    // An unknown handle answers 0.
    EXPECT_EQ(MapWindowPoints(list, reinterpret_cast<HWND>(uintptr_t{0xBAD}), points, 1), 0);
    // A dialog keeps the module its template came from.
    EXPECT_EQ(reinterpret_cast<HMODULE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)),
              ProgramModule());
    // A negative size is no size.
    EXPECT_TRUE(MoveWindow(list, 1, 1, -5, 4, FALSE));
    EXPECT_TRUE(Rect(list, false) == (RECT{0, 0, 0, 4}));
    DestroyWindow(dialog);
}

TEST_F(Parent, UpdateWindowPaintsInvalidVisibleWindowsOnce)
{
    HWND dialog =
        CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, RecordingProc, 0);
    recorder.messages.clear();
    struct Step {
        const char* what;
        void (*action)(HWND);
        size_t paints;  // WM_PAINT seen after UpdateWindow
    };
    // The steps run in order on one dialog, and each depends on the state the previous one left.
    // Creation leaves it invalid, a paint validates it, and a move with repaint invalidates it
    // again. A hidden dialog is not painted even while invalid.
    const Step steps[] = {
        {"new window", [](HWND) {}, 1},
        {"nothing invalid", [](HWND) {}, 0},
        {"invalidated", [](HWND d) { InvalidateRect(d, nullptr, TRUE); }, 1},
        {"moved without repaint", [](HWND d) { MoveWindow(d, 0, 0, 10, 10, FALSE); }, 0},
        {"moved with repaint", [](HWND d) { MoveWindow(d, 0, 0, 20, 20, TRUE); }, 1},
        {"hidden",
         [](HWND d) {
             InvalidateRect(d, nullptr, FALSE);
             EndDialog(d, 0);
         },
         0},
    };
    for (const Step& step : steps) {
        // The action runs before the clear, so only messages caused by UpdateWindow itself are
        // counted.
        step.action(dialog);
        recorder.messages.clear();
        // UpdateWindow succeeds even when nothing is painted or the dialog is hidden.
        EXPECT_TRUE(UpdateWindow(dialog));
        EXPECT_EQ(recorder.Count(WM_PAINT), step.paints) << step.what;
    }
    EXPECT_FALSE(UpdateWindow(nullptr));
    DestroyWindow(dialog);
}

namespace {

// A dialog procedure that marks (5,5) black in WM_PAINT with the test pattern's opaque top
// left pixel, through GetDC or between BeginPaint and EndPaint, and answers 0 to everything.
struct Marking {
    // True paints through BeginPaint and EndPaint; false paints through GetDC and ReleaseDC.
    bool throughBeginPaint = false;
    // Stays -1 until a BeginPaint stores fErase, so a paint that never reached BeginPaint fails
    // the FALSE check.
    BOOL eraseLeftUndone = -1;  // fErase of the last BeginPaint
} marking;

INT_PTR CALLBACK MarkingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    recorder.messages.push_back(
        {window, message, wParam, lParam, IsWindowVisible(window) != FALSE});
    if (message != WM_PAINT)
        return 0;
    PAINTSTRUCT paint{};
    HDC dc = marking.throughBeginPaint ? BeginPaint(window, &paint) : GetDC(window);
    if (marking.throughBeginPaint)
        marking.eraseLeftUndone = paint.fErase;
    // Bitmap 108 is loaded, drawn and released on every paint, so no GDI object outlives the call
    // and TearDown's count still matches.
    auto* bitmap = static_cast<HBITMAP>(LoadImageA(ProgramModule(), MAKEINTRESOURCEA(108),
                                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // Pixels[0][0] is {0,0,0,255}, so full source alpha replaces the destination pixel with black.
    AlphaBlend(dc, 5, 5, 1, 1, memory, 0, 0, 1, 1,
               BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    // The old bitmap goes back in before the DC and bitmap are deleted, so the bitmap is never
    // deleted while selected.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    if (marking.throughBeginPaint)
        EndPaint(window, &paint);
    else
        ReleaseDC(window, dc);
    return 0;
}

// Reads one pixel through a fresh DC, which is released before returning.
COLORREF PixelOf(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

}  // namespace

// The dialog manager paints what the procedure leaves: BeginPaint erases a pending
// background, so drawing done through GetDC before it is lost, and drawing done between
// BeginPaint and EndPaint stays. Either way the window is valid afterwards.
TEST_F(Parent, DefaultPaintingErasesWhatThePendingEraseCoversAndValidates)
{
    // face is the background the erase leaves. (6,5) is never marked and must always show it.
    constexpr COLORREF face = RGB(240, 240, 240);
    constexpr COLORREF mark = RGB(0, 0, 0);
    struct Case {
        const char* what;
        bool throughBeginPaint;
        void (*before)(HWND);  // after creation, before the paint looked at (a GetDC mark is
                               // erased by a first paint, so an unerased one shows anew)
        size_t erases;
        COLORREF shown;
    };
    // A GetDC mark made before BeginPaint's erase is wiped, leaving face, while a mark made after
    // BeginPaint stays. An invalidation without erasing sends no WM_ERASEBKGND, so even the GetDC
    // mark stays.
    const Case cases[] = {
        {"first paint, GetDC", false, [](HWND) {}, 1, face},
        {"first paint, BeginPaint", true, [](HWND) {}, 1, mark},
        {"erasing invalidation, GetDC", false,
         [](HWND d) {
             UpdateWindow(d);
             InvalidateRect(d, nullptr, TRUE);
         },
         1, face},
        {"erasing invalidation, BeginPaint", true,
         [](HWND d) {
             UpdateWindow(d);
             InvalidateRect(d, nullptr, TRUE);
         },
         1, mark},
        {"invalidation without erasing, GetDC", false,
         [](HWND d) {
             UpdateWindow(d);
             InvalidateRect(d, nullptr, FALSE);
         },
         0, mark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets eraseLeftUndone to -1 along with the choice of drawing path.
        marking = Marking{c.throughBeginPaint};
        HWND dialog =
            CreateDialogParamA(ProgramModule(), MAKEINTRESOURCEA(104), parent_, MarkingProc, 0);
        ASSERT_NE(dialog, nullptr);
        c.before(dialog);
        recorder.messages.clear();
        EXPECT_TRUE(UpdateWindow(dialog));
        EXPECT_EQ(recorder.Count(WM_PAINT), 1u);
        EXPECT_EQ(recorder.Count(WM_ERASEBKGND), c.erases);
        EXPECT_EQ(PixelOf(dialog, 5, 5), c.shown);
        EXPECT_EQ(PixelOf(dialog, 6, 5), face);
        if (c.throughBeginPaint) {
            // BeginPaint did the erase itself, so fErase reports nothing left to erase.
            EXPECT_FALSE(marking.eraseLeftUndone);
        }
        // Nothing is left to paint.
        recorder.messages.clear();
        EXPECT_TRUE(UpdateWindow(dialog));
        EXPECT_EQ(recorder.Count(WM_PAINT), 0u);
        DestroyWindow(dialog);
    }
    PAINTSTRUCT paint{};
    // BeginPaint refuses a null window or a null PAINTSTRUCT, and EndPaint refuses a null
    // PAINTSTRUCT.
    EXPECT_EQ(BeginPaint(nullptr, &paint), nullptr);
    EXPECT_EQ(BeginPaint(parent_, nullptr), nullptr);
    EXPECT_FALSE(EndPaint(parent_, nullptr));
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndReportsOverflow)
{
    struct Case {
        int number, numerator, denominator, expected;
    };
    // The product is exact in 64 bits, then divided with halves rounded away from zero: 206 × 120
    // = 24720, and 24720 / 96 = 257.5 gives 258. A zero divisor or a result outside int gives -1,
    // while -2^32 / 2 = INT32_MIN still fits.
    const Case cases[] = {
        {206, 96, 96, 206},
        {206, 120, 96, 258},  // 257.5 goes up
        {2, 120, 96, 3},      // 2.5 goes up
        {84, 120, 96, 105},
        {2, 144, 96, 3},
        {206, 144, 96, 309},
        {122, 120, 96, 153},  // 152.5 goes up
        {5, 1, 2, 3},
        {-5, 1, 2, -3},  // -2.5 goes away from zero
        {5, -1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {-5, 1, -2, 3},
        {7, 1, 3, 2},  // 2.33
        {8, 1, 3, 3},  // 2.67
        {-8, 1, 3, -3},
        {0, 5, 7, 0},
        {1, 1, 0, -1},  // no divisor
        {0, 0, 0, -1},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // exact 64-bit product
        {0x7FFFFFFF, 2, 1, -1},                            // overflow
        {0x40000000, 4, 2, -1},
        {-0x40000000, 4, 2, INT32_MIN},  // still representable
        {INT32_MIN, -1, 1, -1},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, 1, -1, -1},
        {3, 1, INT32_MIN, 0},
        {0x7FFFFFFF, 1, 2, 0x40000000},  // 1073741823.5 goes up
    };
    // The message shows the three inputs of any failing case.
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}
