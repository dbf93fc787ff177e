// Drives a running Sonderix.exe from outside, the way the system, a second program or a
// user's tool would: finds its main window by class and title and sends it messages.
//
//   sdxprobe wait [seconds]        waits for the main window; prints its handle
//   sdxprobe post ID [LPARAM]      posts WM_COMMAND ID
//   sdxprobe send ID [LPARAM]      sends WM_COMMAND ID; prints the result
//   sdxprobe message MSG [W [L]]   sends any message (numbers in decimal or 0x hex); prints the result
//   sdxprobe postmessage MSG [W [L]]
//   sdxprobe exstyle               prints the extended window style in hex
//   sdxprobe visible               prints 1 when the window is visible, else 0
//   sdxprobe quit                  posts WM_QUIT to the window's thread
//   sdxprobe gone [seconds]        waits until no main window exists
// Exit code 0, 1 when there is no main window, 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND Find()
{
    return FindWindowA("CVCABLE0Sonderix0MainWindow0", "Sonderix");
}

long long Number(const char* text)
{
    return std::strtoll(text, nullptr, 0);
}

int Usage()
{
    std::fprintf(stderr, "usage: sdxprobe wait|post|send|message|postmessage|exstyle|visible|quit|gone ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const char* verb = argv[1];
    if (!std::strcmp(verb, "wait") || !std::strcmp(verb, "gone")) {
        const bool gone = verb[0] == 'g';
        const int seconds = argc > 2 ? static_cast<int>(Number(argv[2])) : 30;
        for (int t = 0; t < seconds * 20; t++) {
            HWND w = Find();
            if (!gone && w && IsWindowVisible(w)) {
                std::printf("%p\n", static_cast<void*>(w));
                return 0;
            }
            if (gone && !w)
                return 0;
            Sleep(50);
        }
        return 1;
    }
    HWND w = Find();
    if (!w)
        return 1;
    if (!std::strcmp(verb, "post") || !std::strcmp(verb, "send")) {
        if (argc < 3)
            return Usage();
        const WPARAM id = static_cast<WPARAM>(Number(argv[2]));
        const LPARAM l = argc > 3 ? static_cast<LPARAM>(Number(argv[3])) : 0;
        if (verb[0] == 'p')
            return PostMessageA(w, WM_COMMAND, id, l) ? 0 : 1;
        std::printf("%lld\n", static_cast<long long>(SendMessageA(w, WM_COMMAND, id, l)));
        return 0;
    }
    if (!std::strcmp(verb, "message") || !std::strcmp(verb, "postmessage")) {
        if (argc < 3)
            return Usage();
        const UINT msg = static_cast<UINT>(Number(argv[2]));
        const WPARAM wp = argc > 3 ? static_cast<WPARAM>(Number(argv[3])) : 0;
        const LPARAM lp = argc > 4 ? static_cast<LPARAM>(Number(argv[4])) : 0;
        if (verb[0] == 'p')
            return PostMessageA(w, msg, wp, lp) ? 0 : 1;
        std::printf("%lld\n", static_cast<long long>(SendMessageA(w, msg, wp, lp)));
        return 0;
    }
    if (!std::strcmp(verb, "exstyle")) {
        std::printf("0x%08llx\n", static_cast<unsigned long long>(GetWindowLongPtrA(w, GWL_EXSTYLE)));
        return 0;
    }
    if (!std::strcmp(verb, "visible")) {
        std::printf("%d\n", IsWindowVisible(w) ? 1 : 0);
        return 0;
    }
    if (!std::strcmp(verb, "quit")) {
        const DWORD thread = GetWindowThreadProcessId(w, nullptr);
        return PostThreadMessageA(thread, WM_QUIT, 0, 0) ? 0 : 1;
    }
    return Usage();
}
