// Writes a fuzz input to a file of this process and reads it back through the media readers:
// every read stays inside the reported format, and the reported sizes fit the file.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/media_reader.h"

inline void MEDIAFUZZ_Run(const uint8_t* data, size_t size, const char* ext) {
    // A plain rewrite in memory-backed storage: the safe-replace write of user files is far
    // too slow for millions of inputs.
    static std::string native;
    static std::u16string path;
    if (path.empty()) {
        native = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/sdx_fuzz_media_") +
                 std::to_string(getpid()) + ext;
        path.assign(native.begin(), native.end());
    }
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    bool whole = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (!whole) return;
    MediaReader r;
    if (MEDIAREAD_Open(&r, path.c_str()) != 0) {
        if (r.type != 0 || r.handle) std::abort();
        return;
    }
    MediaFileInfo info{};
    r.info(r.handle, &info);
    if (info.channels < 1 || info.dataBytes < 0 || info.dataBytes > int64_t(size)) std::abort();
    const uint32_t align = uint32_t(info.channels) * uint32_t((info.bitsPerSample + 7) / 8);
    if (align == 0) std::abort();
    std::vector<uint8_t> block(size_t(align) * 16 + 1, 0);
    const uint8_t guard = 0xA5;
    block.back() = guard;
    int rounds = 0;
    while (r.read(r.handle, block.data(), align * 16) == 0 && ++rounds < 64) {
    }
    if (block.back() != guard) std::abort();
    r.seek(r.handle, info.frames / 2);
    r.read(r.handle, block.data(), align * 16);
    r.seek(r.handle, info.frames + 5);
    if (r.read(r.handle, block.data(), align * 16) == 0) std::abort();
    if (r.close(r.handle) != 0) std::abort();
}
