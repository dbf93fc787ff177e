// The file dialogs of the settings commands: save under a chosen name (with the overwrite
// question) and load a chosen file.
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "app/shell.h"
#include "app/shell_services.h"
#include "app/win32/main_window.h"
#include "settings/settings_file.h"

namespace {

enum { SETCMD_NAME_CHARS = 260 };

// name is used both ways: it holds the text first shown in the dialog and receives the chosen
// path. Cancelling and a dialog error both return 0.
int32_t RealAskFile(void* owner, int32_t save, char16_t* name, int32_t chars)
{
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(owner);
    ofn.lpstrFilter = L"xml\0*.XML\0All (*.*)\0*.*\0";
    ofn.lpstrFile = reinterpret_cast<wchar_t*>(name);
    ofn.nMaxFile = static_cast<DWORD>(chars);
    // The overwrite prompt of the system dialog is left off, because MWCMD_SaveSettingsAs asks
    // that question itself once the name is final.
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    ofn.lpstrTitle = save ? L"Save Current Settings..." : L"Load Settings...";
    return (save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn)) ? 1 : 0;
}

int32_t RealAskReplace(void* owner)
{
    return MessageBoxA(static_cast<HWND>(owner), "File already exists.\nDo you Want To Replace it ?", "File Exists",
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

const MwSettingsDialogs kRealDialogs = {RealAskFile, RealAskReplace};
const MwSettingsDialogs* g_dialogs = &kRealDialogs;

bool CanOpen(const char16_t* path)
{
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

} // namespace

// Null brings back the real dialogs. The table is not copied, so it must outlive its use here.
void MWCMD_SetSettingsDialogs(const MwSettingsDialogs* dialogs)
{
    g_dialogs = dialogs ? dialogs : &kRealDialogs;
}

void MWCMD_SaveSettingsAs(AppContext* app)
{
    // Room for the extension the rule may add to a name the dialog filled to its end.
    char16_t name[SETCMD_NAME_CHARS + 8] = u"*.xml";
    if (!g_dialogs->askFile(app->shell.mainWindow, 1, name, SETCMD_NAME_CHARS))
        return;
    // Ensures a terminator within the part the dialog could fill, before the name is read as a
    // string.
    name[SETCMD_NAME_CHARS - 1] = 0;
    // Has to precede the existence test, so that the replace question is about the file that will
    // really be written. A non-zero result drops the save.
    if (MWCMD_SettingsFileName(name, SETCMD_NAME_CHARS + 8) != 0)
        return;
    if (CanOpen(name) && !g_dialogs->askReplace(app->shell.mainWindow))
        return;
    CFG_WriteSettingsXml(app, name);
}

// Cancelling leaves the current settings alone; a chosen name is passed on without the extension
// step used for saving.
void MWCMD_LoadSettingsAs(AppContext* app)
{
    char16_t name[SETCMD_NAME_CHARS] = u"*.xml";
    if (!g_dialogs->askFile(app->shell.mainWindow, 0, name, SETCMD_NAME_CHARS))
        return;
    name[SETCMD_NAME_CHARS - 1] = 0;
    MWCMD_ApplySettingsFile(app, name);
}

