/*
 * Supplies what the live control tests share: paths into the test bed, scripts run on the host,
 * waiting with a limit, object counts, and an owner window that records what it receives. Waiting
 * goes through PumpUntil, which keeps dispatching this thread's messages, so windows go on
 * answering while a host script moves the mouse. All owner windows write to one report list and
 * one close counter for the whole process, and the tests reset these between steps. A static
 * object at the end sets a Wine option during static initialisation.
 */
#include "controls/win32/live/livebed.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/win32/host_shell.h"

namespace live {

std::string BedUnix() {
  std::string d = TEST_BedDir();
  return d.empty() ? "/tmp" : d;
}

std::string BedWin(const std::string& name) { return TEST_WindowsPath(BedUnix() + "/" + name); }

std::string CwdUnix() {
  char buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  std::string s(buf, n);
  // Wine maps drive Z: to the Unix root, so Z:\home\t becomes /home/t once the drive is cut and
  // the slashes are turned. A path on another drive keeps its letter.
  if (s.size() >= 2 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':') s = s.substr(2);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool HostStart(const std::string& script, HostJob* job) {
  return TEST_StartScript("job", script, &job->script);
}

bool HostWait(HostJob* job, int timeoutMs, int* rc) {
  if (!job->script.started) return false;
  return PumpUntil([&] { return TEST_ScriptEnded(job->script, rc); }, timeoutMs);
}

int HostRun(const std::string& script, int timeoutMs) {
  HostJob job;
  // -1001 separates a script that could not be started from the -1000 of a failed wait.
  if (!HostStart(script, &job)) return -1001;
  int rc = -1;
  if (!HostWait(&job, timeoutMs, &rc)) return -1000;
  return rc;
}

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (cond()) return true;
    // The unsigned subtraction stays right when the tick count wraps. The condition is tested once
    // more at the limit, so a change in the last moment still counts.
    if ((int)(GetTickCount() - start) > timeoutMs) return cond();
    // Wakes on input or after 20 ms, because some conditions, such as the end of a script,
    // announce themselves by no message and have to be polled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void Mark(const std::string& name) {
  std::ofstream f(BedWin(name));
  f << "1\n";
}

std::string WaitMarkSh(const std::string& name) {
  // The test after the loop turns a marker that never came into exit code 7, and exit ends the
  // whole script this text is part of.
  return "for i in $(seq 300); do [ -f " + BedUnix() + "/" + name +
         " ] && break; sleep 0.1; done; [ -f " + BedUnix() + "/" + name + " ] || exit 7\n";
}

int CountGdiObjects() {
  DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (n) return (int)n;
  int count = 0;
  // Starts at 1 because 0 is the null handle; GetObjectType returns 0 for a value that names no
  // object.
  for (uintptr_t i = 1; i < 0x10000; i++)
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(i))) count++;
  return count;
}

namespace {
BOOL CALLBACK CountChild(HWND, LPARAM p) {
  ++*reinterpret_cast<int*>(p);
  return TRUE;
}
BOOL CALLBACK CountTop(HWND w, LPARAM p) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == GetCurrentProcessId()) {
    ++*reinterpret_cast<int*>(p);
    // p still points to the same counter, so a top-level window and its descendants at every depth
    // add to one total.
    EnumChildWindows(w, CountChild, p);
  }
  return TRUE;
}
}  // namespace

int CountUserObjects() {
  DWORD n = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (n) return (int)n;
  int count = 0;
  EnumWindows(CountTop, reinterpret_cast<LPARAM>(&count));
  return count;
}

std::string ReadUnixFile(const std::string& unixPath) { return TEST_ReadFile(unixPath); }

}  // namespace live

namespace live {

namespace {
std::vector<Report> g_reports;
int g_closes;

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND:
      g_reports.push_back(Report{(unsigned)wp, (uint32_t)(uint64_t)lp});
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      // CreateOwner stores the routine only after the window exists, so an earlier paint finds 0
      // here and gets the grey fill alone.
      auto paint = reinterpret_cast<void (*)(HWND, HDC)>(GetWindowLongPtrA(w, GWLP_USERDATA));
      RECT rc;
      GetClientRect(w, &rc);
      FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      if (paint) paint(w, dc);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_CLOSE:
      g_closes++;
      return 0;  // owners are destroyed by the tests
  }
  return DefWindowProcA(w, m, wp, lp);
}
}  // namespace

HWND CreateOwner(const char* title, int x, int y, int w, int h, void (*paint)(HWND, HDC)) {
  static bool registered = false;
  // The class is registered once for the process; a failed attempt leaves the flag false and is
  // tried again by the next call.
  if (!registered) {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.lpszClassName = "SdxLiveOwner";
    registered = RegisterClassA(&wc) != 0;
  }
  HWND win = CreateWindowExA(0, "SdxLiveOwner", title, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x,
                             y, w, h, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (win && paint) {
    SetWindowLongPtrA(win, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(paint));
    // The window may already have been painted without the routine, so all of it is marked again
    // and painted before the return.
    InvalidateRect(win, nullptr, TRUE);
  }
  if (win) UpdateWindow(win);
  return win;
}

std::vector<Report>& Reports() { return g_reports; }
int& OwnerCloses() { return g_closes; }

}  // namespace live

namespace {
// The test display has no window manager: Wine would wait up to two seconds for one each
// time it hides a window it manages. Telling Wine to manage no windows (read when its display
// driver starts, after this runs) keeps every popup test fast.
struct UnmanagedWindows {
  UnmanagedWindows() {
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0,
                        KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS) {
      // The size 2 counts the closing zero, which a REG_SZ value includes.
      RegSetValueExA(k, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
      RegCloseKey(k);
    }
  }
} g_unmanaged;
}  // namespace
