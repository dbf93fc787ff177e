// Shell scripts run on the host side of the test bed from inside a Wine test program, and the
// files they leave in the test bed folder ($SDX_TESTBED_DIR). Wine starts a Unix program such
// as /bin/sh without a handle to wait on, so a script tells its end and exit code by a done
// file (written to a temp name, then moved) that the test waits for with a time-out.
#pragma once

#include <cstdint>
#include <string>

// The test bed folder as a Unix path; empty outside the test bed.
std::string TEST_BedDir();
// The Windows path (Z: drive) of a Unix path.
std::string TEST_WindowsPath(const std::string& unixPath);

struct TestScript {
    std::string doneUnix;  // the file the script leaves its exit code in when it ends
    bool started = false;
};

// Writes the script to the test bed folder under a name unique to this process (tag, process
// id, serial) and starts it with the given shell, without waiting. Its output goes to a .log
// file next to it. False outside the test bed or when it could not be started.
bool TEST_StartScript(const std::string& tag, const std::string& body, TestScript* job,
                      const char* shell = "/bin/sh");
// Whether the script has ended; its exit code in *rc (-1 when unreadable).
bool TEST_ScriptEnded(const TestScript& job, int* rc = nullptr);
// Polls until the script has ended or timeoutMs passed; its exit code in *rc.
bool TEST_WaitScript(const TestScript& job, int timeoutMs, int* rc = nullptr);

// Runs a script and waits for it: its exit code, -100 when it could not be started, -101 when
// it did not end within timeoutMs. Its output in *log when given.
int TEST_RunScript(const std::string& tag, const std::string& body, std::string* log = nullptr,
                   int timeoutMs = 120000);

// Polls until the file exists, at most timeoutMs.
bool TEST_WaitForFile(const std::string& unixPath, int timeoutMs);
// The whole file; empty when it cannot be read.
std::string TEST_ReadFile(const std::string& unixPath);
// The file's size in bytes, -1 when it does not exist.
int64_t TEST_FileSize(const std::string& unixPath);

// Peak of the test bed's input 1 (the sine on the in1 sink) as recorded with parec for 4 s,
// over the last three quarters of the left channel; 0 when nothing could be recorded. tag names
// the folder the recording is kept in.
float TEST_RecordedInputPeak(const std::string& tag);
