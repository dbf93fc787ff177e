// Helpers of the live control tests under Wine + Xvfb: shell scripts run on the host side
// (xdotool, import, wine reg) with a time-out, message pumping until a condition holds, and
// object counts for leak checks.
#pragma once
#include <windows.h>

#include <functional>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/win32/host_shell.h"

namespace live {

// The test bed's folder, as a Unix path and as a Windows path (Z: drive).
std::string BedUnix();
std::string BedWin(const std::string& name);
// The test program's folder as a Unix path (where screenshots go).
std::string CwdUnix();

struct HostJob {
  TestScript script;
};

// Runs a shell script on the host side without waiting for it.
bool HostStart(const std::string& script, HostJob* job);
// Pumps messages until the script has ended or timeoutMs passed; its exit code in *rc.
bool HostWait(HostJob* job, int timeoutMs, int* rc = nullptr);
// HostStart + HostWait; returns the script's exit code, or -1000 on a time-out.
int HostRun(const std::string& script, int timeoutMs = 60000);

// Pumps messages until cond() holds or timeoutMs passed; returns cond().
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs);

// Writes a marker file in the test bed folder that a host script can wait for.
void Mark(const std::string& name);
// Shell text that waits (up to 30 s) for a marker file.
std::string WaitMarkSh(const std::string& name);

// GDI objects of this process: GetGuiResources where the system counts them, else the live
// entries of the 16-bit GDI handle table.
int CountGdiObjects();
// USER objects: GetGuiResources where counted, else the windows of this thread.
int CountUserObjects();

std::string ReadUnixFile(const std::string& unixPath);

}  // namespace live

namespace live {

struct Report {
  unsigned id;    // WM_COMMAND wParam (low 16 bits)
  uint32_t bits;  // lParam low 32 bits (the float)
  float Value() const {
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }
};

// Owner windows: plain top-level popups that record every WM_COMMAND they receive and paint
// through an optional routine.
HWND CreateOwner(const char* title, int x, int y, int w, int h,
                 void (*paint)(HWND, HDC) = nullptr);
std::vector<Report>& Reports();
// WM_CLOSE messages the owners received.
int& OwnerCloses();

}  // namespace live
