// File routines with the program's conventions: UTF-16 paths with '\' separators, results
// 1 = done and 0 = failed, whole-buffer transfers that count a short transfer as a failure,
// and 64-bit sizes and positions. Handles are platform files (foundation/platform.h).
#pragma once
#include <cstdint>

#include "foundation/platform.h"

// FILE_Open flags.
enum : uint32_t {
    FILE_ACCESS_READ = 0x1,
    FILE_ACCESS_WRITE = 0x2,
    FILE_SHARE_READ_ACCESS = 0x10,
    FILE_SHARE_WRITE_ACCESS = 0x20,
    FILE_CREATE_ALWAYS_NEW = 0x100,   // create, or replace an existing file
    FILE_OPEN_EXISTING_ONLY = 0x200,
    FILE_OPEN_OR_CREATE = 0x400,
};

// FILE_Open flags-and-attributes (the Win32 values; sequential scan is a hint only).
enum : uint32_t {
    FILE_ATTRIBUTES_NORMAL = 0x80,
    FILE_ATTRIBUTES_SEQUENTIAL_SCAN = 0x08000000,
    FILE_ATTRIBUTES_WRITE_THROUGH = 0x80000000,
};

// Writes the whole buffer as the new content of the file. The bytes go to a temporary file
// beside it ("<path>.tmp"), which is flushed and then moved over the old file, so a write that
// fails (full disk, a crash, a file another program holds) leaves the previous file whole.
// Every file written for the user goes through here. 1 when every byte was written and the
// file was replaced, else 0 (the temporary file is then removed).
int32_t FILE_WriteAll(const char16_t* path, const void* buffer, int32_t bytes);
// Opens an existing file without sharing and reads exactly bytes from its start into buffer
// (nothing beyond bytes is written). 1 when all arrived; 0 for a missing or locked file, a
// shorter file, a negative count or a failed read.
int32_t FILE_ReadAll(const char16_t* path, void* buffer, int32_t bytes);
// 1 when the file could be opened for reading (shared read); its size in *size when given.
int32_t FILE_GetSizeByPath(const char16_t* path, int64_t* size);

// Opens or creates as the flags say (exactly one of the three creation bits). 1 ok with the
// handle in *file; 0 failure with *file null.
int32_t FILE_Open(const char16_t* path, uint32_t flags, PlatFile** file, uint32_t attributes);
// Closes and clears the handle; 1 ok (also for none), 0 when the system reported a failure.
int32_t FILE_Close(PlatFile** file);
// 1 with the 64-bit size; 0 (and *size 0) when it cannot be read.
int32_t FILE_GetSize(PlatFile* file, int64_t* size);
// Exactly bytes at the current position; 1 when all were moved, 0 for no handle, a negative
// count, a failure or a short transfer.
int32_t FILE_Read(PlatFile* file, void* buffer, int32_t bytes);
int32_t FILE_Write(PlatFile* file, const void* buffer, int32_t bytes);
int32_t FILE_SeekTo(PlatFile* file, int64_t offset);
int32_t FILE_SeekBy(PlatFile* file, int64_t distance);

// Creates every missing directory of the path (C:\a\b, \\server\share\a\b; a trailing '\' is
// allowed). 1 ok; 0 for no path, one of fewer than 5 or more than 1,023 characters, or a
// directory that could not be made (a file standing in its place).
int32_t FILE_CreatePath(const char16_t* path);
// The same walk with another directory maker (0 made, 1 already there, negative failure).
typedef int32_t (*FileDirMaker)(void* context, const char16_t* path);
int32_t FILE_CreatePathWith(const char16_t* path, FileDirMaker make, void* context);
