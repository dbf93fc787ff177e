// A fresh folder per test for file tests, as a program path (UTF-16, '\' separators): under
// the system's temporary folder, or under the test bed folder when there is one (so host
// scripts can reach it). Removed again at the end.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/file.h"

#if SDX_WIN32
#include <process.h>
inline int SCRATCH_ProcessId() { return _getpid(); }
#else
#include <unistd.h>
inline int SCRATCH_ProcessId() { return static_cast<int>(getpid()); }
#endif

struct ScratchDir {
    std::filesystem::path native;
    std::u16string path;  // without a trailing '\'
    std::string unixPath; // the same folder as the host shell sees it (empty when unknown)

    explicit ScratchDir(const char* tag)
    {
        const char* bed = std::getenv("SDX_TESTBED_DIR");
        // The process id keeps two runs of one test (two build trees, two work trees) apart.
        std::string name = std::string("sdx_") + tag + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(static_cast<long>(SCRATCH_ProcessId()));
#if SDX_WIN32
        if (bed && bed[0]) {
            unixPath = std::string(bed) + "/" + name;
            std::string w = "Z:" + unixPath;
            for (char& c : w)
                if (c == '/') c = '\\';
            native = std::filesystem::path(w);
        } else {
            native = std::filesystem::temp_directory_path() / name;
        }
#else
        (void)bed;
        native = std::filesystem::temp_directory_path() / name;
        unixPath = native.string();
#endif
        std::error_code ignored;
        std::filesystem::remove_all(native, ignored);
        std::filesystem::create_directories(native);
        for (char16_t c : native.u16string()) path += c == '/' ? u'\\' : c;
        while (!path.empty() && path.back() == u'\\') path.pop_back();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(native, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(native, ignored);
    }
    std::u16string In(const std::u16string& name) const { return path + u"\\" + name; }
};
