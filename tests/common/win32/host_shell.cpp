/*
 * Starts host shell scripts from a Windows process and learns of their end through files.
 * TEST_StartScript writes the script, launches it and fills in the TestScript that the polling
 * functions need, so it has to come first. TEST_RunScript chains start, wait and log reading,
 * while TEST_RecordedInputPeak waits for a marker file of its own and then evaluates the
 * recording. Paths stay in Unix form until a Windows call needs them.
 */
#include "common/win32/host_shell.h"

#include <windows.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Raised at each start, so two scripts with the same tag in one process get different file names.
int g_serial;

bool WriteFileText(const std::string& unixPath, const std::string& text) {
    // Binary mode keeps "\n" as it is; text mode would write "\r\n" and the shell would take the
    // "\r" as part of a command.
    FILE* f = fopen(TEST_WindowsPath(unixPath).c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may reach the disk only at fclose, so its result counts too.
    return fclose(f) == 0 && ok;
}

}  // namespace

std::string TEST_BedDir() {
    const char* d = getenv("SDX_TESTBED_DIR");
    return d ? d : "";
}

std::string TEST_WindowsPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

bool TEST_StartScript(const std::string& tag, const std::string& body, TestScript* job,
                      const char* shell) {
    job->started = false;
    const std::string dir = TEST_BedDir();
    if (dir.empty()) return false;
    const std::string base =
        dir + "/" + tag + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++g_serial);
    job->doneUnix = base + ".done";
    // Process ids get reused, and a done file left by an earlier run would look like the end of
    // this script.
    DeleteFileA(TEST_WindowsPath(job->doneUnix).c_str());
    // The body runs in a subshell, so an exit inside it still lets the done file be written, with
    // the subshell's code. The paths go in unquoted, so the folder and tag must not contain
    // spaces.
    const std::string text = "(\n" + body + "\n) >>" + base + ".log 2>&1\necho $? >" + job->doneUnix +
                             ".tmp && mv " + job->doneUnix + ".tmp " + job->doneUnix + "\n";
    if (!WriteFileText(base + ".sh", text)) return false;
    // Windows needs its own form of the shell's path, but the script's path is read by the shell
    // and stays a Unix path.
    std::string cmd = TEST_WindowsPath(shell) + " " + base + ".sh";
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    job->started = true;
    return true;
}

bool TEST_ScriptEnded(const TestScript& job, int* rc) {
    if (!job.started) return false;
    FILE* f = fopen(TEST_WindowsPath(job.doneUnix).c_str(), "r");
    if (!f) return false;
    int v = -1;
    if (fscanf(f, "%d", &v) != 1) v = -1;
    fclose(f);
    if (rc) *rc = v;
    return true;
}

bool TEST_WaitScript(const TestScript& job, int timeoutMs, int* rc) {
    if (!job.started) return false;
    DWORD start = GetTickCount();
    for (;;) {
        if (TEST_ScriptEnded(job, rc)) return true;
        // The unsigned difference stays right when the tick counter wraps. The last look catches a
        // script that ended just after the check above.
        if ((int)(GetTickCount() - start) > timeoutMs) return TEST_ScriptEnded(job, rc);
        Sleep(50);
    }
}

bool TEST_WaitForFile(const std::string& unixPath, int timeoutMs) {
    const std::string w = TEST_WindowsPath(unixPath);
    DWORD start = GetTickCount();
    for (;;) {
        if (GetFileAttributesA(w.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        if ((int)(GetTickCount() - start) > timeoutMs) return false;
        Sleep(50);
    }
}

std::string TEST_ReadFile(const std::string& unixPath) {
    std::string out;
    FILE* f = fopen(TEST_WindowsPath(unixPath).c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

int64_t TEST_FileSize(const std::string& unixPath) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(TEST_WindowsPath(unixPath).c_str(), GetFileExInfoStandard, &a)) return -1;
    // The cast comes before the shift because the high half is only 32 bits wide: high 1, low 5
    // gives 4294967301.
    return ((int64_t)a.nFileSizeHigh << 32) | a.nFileSizeLow;
}

int TEST_RunScript(const std::string& tag, const std::string& body, std::string* log, int timeoutMs) {
    TestScript job;
    if (!TEST_StartScript(tag, body, &job)) return -100;
    int rc = -1;
    if (!TEST_WaitScript(job, timeoutMs, &rc)) return -101;
    // Cutting the 5 characters of ".done" gives back the common base name. *log is left untouched
    // on the -100 and -101 returns.
    if (log) *log = TEST_ReadFile(job.doneUnix.substr(0, job.doneUnix.size() - 5) + ".log");
    return rc;
}

float TEST_RecordedInputPeak(const std::string& tag)
{
    const std::string dir = TEST_BedDir() + "/" + tag;
    TestScript rec;
    if (!TEST_StartScript(tag,
                          "D=" + dir + "; rm -rf $D; mkdir -p $D\n"
                          "timeout 4 parec -d in1.monitor --rate=48000 --channels=2 --format=float32le "
                          "--latency-msec=20 > $D/in1.raw 2> $D/in1.err\n"
                          "touch $D/done\n",
                          &rec, "/bin/bash") ||
        !TEST_WaitForFile(dir + "/done", 30000))
        return 0;
    const std::string raw = TEST_ReadFile(dir + "/in1.raw");
    const size_t frames = raw.size() / 8;
    // Less than half a second at 48 kHz counts as no recording.
    if (frames < 24000)
        return 0;
    float peak = 0;
    // Skips the start of the recording: of a full 4 s, 192000 frames, the first 48000 are left
    // out.
    for (size_t i = frames / 4; i < frames; i++) {
        float left;
        std::memcpy(&left, raw.data() + 8 * i, 4);
        peak = std::fmax(peak, std::fabs(left));
    }
    return peak;
}
