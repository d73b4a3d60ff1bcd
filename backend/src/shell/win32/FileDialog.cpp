#include <shell/win32/FileDialog.h>

#include <platform/Utf16.h>
#include <shell/win32/Wide.h>

#include <windows.h>

#include <objbase.h>
#include <oleidl.h>
#include <shobjidl.h>

#include <cstdio>
#include <utility>

namespace marl::shell {

namespace {

// Releases a COM interface at the end of its scope.
template<class Interface> struct Held {
    Interface* pointer { nullptr };
    Held() = default;
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;
    ~Held()
    {
        if (pointer)
            pointer->Release();
    }
    Interface* operator->() const { return pointer; }
};

// An owner-less dialog opens behind the browser that asked for it; once it shows (its window is
// known only then, inside its own loop) it is brought forward, within a few seconds. `window` is
// held until then.
void raise_when_shown(UiThread const& ui, IOleWindow* window, int tries)
{
    bool posted = ui.post([ui, window, tries] {
        HWND dialog = nullptr;
        if (SUCCEEDED(window->GetWindow(&dialog)) && dialog && IsWindowVisible(dialog)) {
            SetForegroundWindow(dialog);
            window->Release();
        } else if (tries > 0) {
            // Not shown yet: asked again after a moment, or sooner once other messages come.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            raise_when_shown(ui, window, tries - 1);
        } else {
            window->Release();
        }
    });
    if (!posted)
        window->Release();
}

FileDialogAnswer chosen_path(IFileOpenDialog* dialog)
{
    Held<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.pointer)))
        return std::nullopt;
    wchar_t* path = nullptr;
    // Only an item of the file system has a path; FOS_FORCEFILESYSTEM allows no other.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return std::nullopt;
    std::u16string text(reinterpret_cast<char16_t const*>(path));
    CoTaskMemFree(path);
    // A name that is not whole UTF-16 cannot be handed on as text.
    auto utf8 = platform::to_utf8(text);
    if (utf8.is_error())
        return std::nullopt;
    return utf8.release_value();
}

FileDialogAnswer run_dialog(HWND owner, FileFilter const& filter, UiThread const& ui)
{
    Held<IFileOpenDialog> dialog;
    HRESULT made = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
        reinterpret_cast<void**>(&dialog.pointer));
    if (FAILED(made)) {
        std::fprintf(stderr, "marl: the open-file dialog cannot be made (0x%08lx)\n",
            static_cast<unsigned long>(made));
        return std::nullopt;
    }
    auto name = wide(filter.name);
    auto patterns = extension_patterns(filter.extensions);
    COMDLG_FILTERSPEC spec { name.c_str(), patterns.c_str() };
    if (!filter.extensions.empty()) {
        dialog->SetFileTypes(1, &spec);
        dialog->SetFileTypeIndex(1);
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_ALLOWMULTISELECT);
    // The process's current folder stays where it was.
    options |= FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    dialog->SetOptions(options);

    if (!owner) {
        IOleWindow* window = nullptr;
        if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window))))
            raise_when_shown(ui, window, 200);
    }
    // Cancelled, or failed: nothing chosen.
    if (FAILED(dialog->Show(owner)))
        return std::nullopt;
    return chosen_path(dialog.pointer);
}

}

std::wstring extension_patterns(std::vector<std::string> const& extensions)
{
    std::wstring patterns;
    for (auto const& extension : extensions) {
        if (!patterns.empty())
            patterns += L';';
        patterns += L"*.";
        patterns += wide(extension);
    }
    return patterns;
}

void show_open_file_dialog(
    void* owner, FileFilter const& filter, UiThread const& ui, std::function<void(FileDialogAnswer)> done)
{
    auto* window = static_cast<HWND>(owner);
    if (window && !IsWindow(window))
        window = nullptr;
    done(run_dialog(window, filter, ui));
}

}
