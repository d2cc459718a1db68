// A stand-in for the system's taskbar list, registered in a case's prefix under its
// class id: it writes each progress call the installer makes to the file named like
// this DLL with ".log" added, one line per call with the title of the window it names:
//   state <TBPF flags> <title>
//   value <completed> <total> <title>
// Wine's own taskbar list logs only the first call of each kind.

#include <windows.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>

namespace {

// Set by DllMain on process attach and read by record, which builds the log's path from this
// module's own path.
HMODULE self = nullptr;
// Counts the live TaskbarList objects: their constructor and destructor change it, and
// DllCanUnloadNow reads it. It is changed with interlocked calls because COM objects may be made
// and released on different threads.
LONG objects = 0;

// Appends one line made of what, a space and the window's title in UTF-8. It returns nothing, and
// a path or file that cannot be had drops the line silently, so the progress call that led here
// still succeeds. A window without a title leaves the line ending in the space.
void record(const char *what, HWND window)
{
    // The spare 8 characters hold the suffix: a path of at most MAX_PATH - 1 characters plus
    // ".log" and its terminator needs MAX_PATH + 4.
    wchar_t path[MAX_PATH + 8] = {};
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so a length of
    // MAX_PATH means a truncated name that must not be used.
    if (length == 0 || length >= MAX_PATH)
        return;
    wcscat(path, L".log");
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    // Large enough for the longest line: the callers' text stays below 64 bytes, and 255 UTF-16
    // units of title take at most 765 bytes in UTF-8.
    char line[1024];
    const int prefix = std::snprintf(line, sizeof line, "%s ", what);
    const int titleBytes = WideCharToMultiByte(CP_UTF8, 0, title, -1, line + prefix, int(sizeof line) - prefix - 2,
                                               nullptr, nullptr);
    // The converted length includes the terminator, which the newline overwrites. For "state 2"
    // and the title "Setup", prefix is 8 and titleBytes is 6, so the newline goes to index 13 and
    // 14 bytes are written.
    int size = prefix + (titleBytes > 0 ? titleBytes - 1 : 0);
    line[size++] = '\n';
    // One write per line, appended: the case reads the file while the installer runs.
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, DWORD(size), &written, nullptr);
    CloseHandle(file);
}

// Only SetProgressValue and SetProgressState record anything. The other methods answer S_OK
// without acting, so that a caller that checks HrInit or another result goes on to its progress
// calls.
class TaskbarList final : public ITaskbarList3
{
public:
    TaskbarList() { InterlockedIncrement(&objects); }
    ~TaskbarList() { InterlockedDecrement(&objects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (riid == IID_IUnknown || riid == IID_ITaskbarList || riid == IID_ITaskbarList2
            || riid == IID_ITaskbarList3) {
            *object = static_cast<ITaskbarList3 *>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because m_references is gone once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override
    {
        char what[64];
        // Two 64-bit numbers have at most 20 digits each, so the text takes at most 48 bytes with
        // its terminator.
        std::snprintf(what, sizeof what, "value %llu %llu", completed, total);
        record(what, window);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override
    {
        char what[32];
        // The flags are written as a decimal number: TBPF_PAUSED, which is 0x8, gives "state 8".
        std::snprintf(what, sizeof what, "state %d", int(flags));
        record(what, window);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT *) override { return S_OK; }

private:
    // Starts at 1 for the creator, so the object survives the QueryInterface in CreateInstance,
    // which then drops this first reference.
    LONG m_references = 1;
};

// Makes the TaskbarList objects. Its one instance is static and must never be deleted, so AddRef
// and Release keep no count and return fixed nonzero values, and QueryInterface hands out the
// pointer without counting it.
class Factory final : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto *list = new TaskbarList;
        const HRESULT result = list->QueryInterface(riid, object);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller owns the object; after a failed one it goes from 1 to 0 and the object is
        // deleted.
        list->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }
};

Factory factory;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **object)
{
    // The DLL answers for this one class only.
    if (clsid != CLSID_TaskbarList) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The factory itself checks that the caller asked for an interface it has, and clears the
    // result otherwise.
    return factory.QueryInterface(riid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // Only TaskbarList objects hold the DLL in memory; a pointer to the factory does not count.
    return objects == 0 ? S_OK : S_FALSE;
}
