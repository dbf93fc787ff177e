// Runs our board client program (tools/boardclient) as a second process, with its output in a
// file, and waits for it with a time-out.
#pragma once

#include <string>
#include <vector>

struct BoardClientProcess {
    // Starts the client with these arguments; false when it could not be started.
    bool Start(const std::vector<std::string>& args);
    // Waits for its end; its exit code, or -1 after the time-out (it is then killed).
    int Wait(int timeoutMs);
    std::string Output() const;
    ~BoardClientProcess();

    std::string outputPath;
    void* handle = nullptr;  // Windows process handle
    long pid = 0;            // POSIX process id
    bool running = false;
};

// The client program beside this test program's tree; empty when it has not been built.
std::string BOARDTEST_ClientPath();
// A private prefix for the board names of this test process and the clients it starts, so that
// test programs running side by side never share a board.
void BOARDTEST_UsePrivateNames();
