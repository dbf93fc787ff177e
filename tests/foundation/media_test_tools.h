// Helpers for the media reader tests: running the host's sox/lame/mpg123, reading a whole
// reader's output, and small hand-made files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/media_reader.h"

// Output of a shell command (empty on failure); ok says whether it ran and exited 0.
inline std::string MT_Run(const std::string& command, bool* ok = nullptr) {
    std::string out;
#if SDX_WIN32
    (void)command;
    if (ok) *ok = false;  // the host's tools are not reachable from inside Wine
    return out;
#else
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) {
        if (ok) *ok = false;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (ok) *ok = rc == 0;
    return out;
#endif
}

inline bool MT_HaveTool(const char* name) {
    bool ok = false;
    MT_Run(std::string("command -v ") + name, &ok);
    return ok;
}

inline std::string MT_ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void MT_WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A path of the host's file system as this program opens it (Wine maps it under Z:).
inline std::string MT_HostPath(const std::string& unixPath) {
#if SDX_WIN32
    std::string w = "Z:" + unixPath;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
#else
    return unixPath;
#endif
}

// Every byte the reader yields for its frames, read in blocks of blockFrames.
inline std::vector<uint8_t> MT_ReadAll(MediaReader& r, const MediaFileInfo& info, uint32_t blockFrames = 1000) {
    const uint32_t align = uint32_t(info.channels * ((info.bitsPerSample + 7) / 8));
    std::vector<uint8_t> all;
    std::vector<uint8_t> block(size_t(blockFrames) * align);
    int64_t left = info.frames;
    while (left > 0) {
        if (r.read(r.handle, block.data(), uint32_t(block.size())) != 0) break;
        int64_t take = left < blockFrames ? left : blockFrames;
        all.insert(all.end(), block.begin(), block.begin() + take * align);
        left -= take;
    }
    return all;
}
