/*
 * Launches the board client that lies beside the test program, collects its standard output and
 * error in a temporary file, and gets its exit code. Start creates the file and the child, Wait
 * collects the child or kills it at the time-out, and Output reads the file back. The destructor
 * ends a child that is still running and deletes the file, so Output must be read before that. The
 * private name prefix travels through the environment, which a child takes over when it starts, so
 * BOARDTEST_UsePrivateNames has to be called before Start.
 */
#include "engine/board_client_process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

std::string SelfDir()
{
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/"));
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating null, so n gives the length; a failure (-1) becomes an empty
    // string.
    std::string s(path, n > 0 ? (size_t)n : 0);
    return s.substr(0, s.find_last_of('/'));
#endif
}

// Tells apart the output files of one process, as the process id does between processes: the
// second client of process 4711 writes boardclient-4711-2.txt.
int g_serial = 0;

}  // namespace

std::string BOARDTEST_ClientPath()
{
#ifdef _WIN32
    std::string p = SelfDir() + "\\..\\tools\\boardclient\\boardclient.exe";
    return GetFileAttributesA(p.c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : p;
#else
    std::string p = SelfDir() + "/../tools/boardclient/boardclient";
    return access(p.c_str(), X_OK) == 0 ? p : std::string();
#endif
}

void BOARDTEST_UsePrivateNames()
{
#ifdef _WIN32
    char ns[64];
    std::snprintf(ns, sizeof ns, "sdxtest.%lu.", (unsigned long)GetCurrentProcessId());
    SetEnvironmentVariableA("SDX_BOARD_NAMESPACE", ns);
    // The call above sets the environment that child processes inherit; this one also updates the
    // C runtime's own copy, which getenv reads.
    _putenv_s("SDX_BOARD_NAMESPACE", ns);
#else
    char ns[64];
    std::snprintf(ns, sizeof ns, "sdxtest.%ld.", (long)getpid());
    setenv("SDX_BOARD_NAMESPACE", ns, 1);
#endif
}

bool BoardClientProcess::Start(const std::vector<std::string>& args)
{
    const std::string exe = BOARDTEST_ClientPath();
    if (exe.empty())
        return false;
#ifdef _WIN32
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    outputPath = std::string(tmp) + "boardclient-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++g_serial) + ".txt";
    // TRUE makes the file handle inheritable. The child can write to it only because
    // CreateProcessA is also told to pass handles on.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    std::string cmd = "\"" + exe + "\"";
    for (const std::string& a : args)
        cmd += " \"" + a + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi;
    BOOL ok = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child has its own handle by now, so ours is closed whether or not the start succeeded.
    CloseHandle(out);
    if (!ok)
        return false;
    CloseHandle(pi.hThread);
    handle = pi.hProcess;
#else
    outputPath = "/tmp/boardclient-" + std::to_string((long)getpid()) + "-" + std::to_string(++g_serial) + ".txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open action: descriptor 2 becomes a duplicate of 1, so both streams share
    // one file position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t p = 0;
    int rc = posix_spawn(&p, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return false;
    pid = p;
#endif
    running = true;
    return true;
}

int BoardClientProcess::Wait(int timeoutMs)
{
    if (!running)
        return -1;
#ifdef _WIN32
    HANDLE h = static_cast<HANDLE>(handle);
    if (WaitForSingleObject(h, (DWORD)timeoutMs) != WAIT_OBJECT_0) {
        // Termination is not immediate, so a second wait of up to 5 seconds follows. The caller
        // gets -1, not the 99 set here.
        TerminateProcess(h, 99);
        WaitForSingleObject(h, 5000);
        running = false;
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    running = false;
    return (int)code;
#else
    // Polls about every 5 ms: a time-out of 20 checks at 0, 5, 10, 15 and 20. A time-out of 0
    // still checks once, so a client that has already ended keeps its exit code.
    for (int t = 0; t <= timeoutMs; t += 5) {
        int status = 0;
        if (waitpid((pid_t)pid, &status, WNOHANG) == (pid_t)pid) {
            running = false;
            // A client ended by a signal has no exit code and gives -1, like a time-out.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        struct timespec d = {0, 5000000};
        nanosleep(&d, nullptr);
    }
    kill((pid_t)pid, SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie.
    waitpid((pid_t)pid, nullptr, 0);
    running = false;
    return -1;
#endif
}

std::string BoardClientProcess::Output() const
{
    std::ifstream f(outputPath);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

BoardClientProcess::~BoardClientProcess()
{
    // Comes before the file is deleted, since Windows refuses to delete it while the client holds
    // it open.
    if (running)
        Wait(0);
#ifdef _WIN32
    if (handle)
        CloseHandle(static_cast<HANDLE>(handle));
    if (!outputPath.empty())
        DeleteFileA(outputPath.c_str());
#else
    if (!outputPath.empty())
        unlink(outputPath.c_str());
#endif
}
