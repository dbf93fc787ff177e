/*
 * Wraps the platform's file calls, which answer 0 for success, in functions that answer 1 for
 * success and 0 for failure. Reads and writes count as successful only when every byte was moved.
 * On top of these sit whole-file helpers that open and close the file themselves, and a routine
 * that creates each missing directory of a path from the root down.
 */
#include "foundation/file.h"

#include <cstdlib>
#include <cstring>

namespace {

// Translates one set of flags into the other. Of the attributes only write-through is passed on;
// the rest have no effect here.
uint32_t PlatFlags(uint32_t flags, uint32_t attributes)
{
    uint32_t p = 0;
    if (flags & FILE_ACCESS_READ) p |= PLAT_FILE_READ;
    if (flags & FILE_ACCESS_WRITE) p |= PLAT_FILE_WRITE;
    if (flags & FILE_SHARE_READ_ACCESS) p |= PLAT_FILE_SHARE_READ;
    if (flags & FILE_SHARE_WRITE_ACCESS) p |= PLAT_FILE_SHARE_WRITE;
    if (flags & FILE_CREATE_ALWAYS_NEW) p |= PLAT_FILE_CREATE_ALWAYS;
    else if (flags & FILE_OPEN_EXISTING_ONLY) p |= PLAT_FILE_OPEN_EXISTING;
    else if (flags & FILE_OPEN_OR_CREATE) p |= PLAT_FILE_OPEN_ALWAYS;
    if (attributes & FILE_ATTRIBUTES_WRITE_THROUGH) p |= PLAT_FILE_WRITE_THROUGH;
    return p;
}

size_t Length(const char16_t* text)
{
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

int32_t FILE_Open(const char16_t* path, uint32_t flags, PlatFile** file, uint32_t attributes)
{
    if (!file) return 0;
    *file = nullptr;
    if (!path) return 0;
    // Exactly one creation mode must be given; none, or two together, is refused.
    uint32_t creation = flags & (FILE_CREATE_ALWAYS_NEW | FILE_OPEN_EXISTING_ONLY | FILE_OPEN_OR_CREATE);
    if (creation != FILE_CREATE_ALWAYS_NEW && creation != FILE_OPEN_EXISTING_ONLY && creation != FILE_OPEN_OR_CREATE)
        return 0;
    return PLAT_FileOpen(file, path, PlatFlags(flags, attributes)) == 0 ? 1 : 0;
}

int32_t FILE_Close(PlatFile** file)
{
    return PLAT_FileClose(file) == 0 ? 1 : 0;
}

int32_t FILE_GetSize(PlatFile* file, int64_t* size)
{
    if (!size) return 0;
    *size = 0;
    return PLAT_FileGetSize(file, size) == 0 ? 1 : 0;
}

// A file that ends early is a failure, though part of the buffer may already be filled. A null
// buffer is accepted only for 0 bytes.
int32_t FILE_Read(PlatFile* file, void* buffer, int32_t bytes)
{
    if (!file || bytes < 0 || (!buffer && bytes)) return 0;
    uint32_t done = 0;
    if (PLAT_FileRead(file, buffer, uint32_t(bytes), &done) != 0) return 0;
    return done == uint32_t(bytes) ? 1 : 0;
}

int32_t FILE_Write(PlatFile* file, const void* buffer, int32_t bytes)
{
    if (!file || bytes < 0 || (!buffer && bytes)) return 0;
    uint32_t done = 0;
    if (PLAT_FileWrite(file, buffer, uint32_t(bytes), &done) != 0) return 0;
    return done == uint32_t(bytes) ? 1 : 0;
}

int32_t FILE_SeekTo(PlatFile* file, int64_t offset)
{
    if (!file) return 0;
    return PLAT_FileSeek(file, offset, PLAT_SEEK_SET, nullptr) == 0 ? 1 : 0;
}

int32_t FILE_SeekBy(PlatFile* file, int64_t distance)
{
    if (!file) return 0;
    return PLAT_FileSeek(file, distance, PLAT_SEEK_CURRENT, nullptr) == 0 ? 1 : 0;
}

// Writes a neighbour named path + ".tmp" and then puts it in the place of path, so a failed write
// leaves the existing file as it was.
int32_t FILE_WriteAll(const char16_t* path, const void* buffer, int32_t bytes)
{
    if (!path || !path[0] || bytes < 0 || (!buffer && bytes)) return 0;
    size_t n = Length(path);
    // Five more characters hold ".tmp" and its zero, which the copy of suffix brings along.
    char16_t* temp = static_cast<char16_t*>(std::malloc((n + 5) * sizeof(char16_t)));
    if (!temp) return 0;
    std::memcpy(temp, path, n * sizeof(char16_t));
    const char16_t suffix[] = u".tmp";
    std::memcpy(temp + n, suffix, sizeof suffix);

    PlatFile* f = nullptr;
    int32_t ok = PLAT_FileOpen(&f, temp, PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS) == 0;
    if (ok) {
        ok = FILE_Write(f, buffer, bytes);
        // The bytes must be on the disk before the name points at them.
        if (ok) ok = PLAT_FileFlush(f) == 0;
        // The file is closed even after a failed write, and before the replace or delete that
        // follows. A failed close also cancels the replace.
        if (PLAT_FileClose(&f) != 0) ok = 0;
        if (ok) ok = PLAT_FileReplace(temp, path) == 0;
        if (!ok) PLAT_FileDelete(temp);
    }
    std::free(temp);
    return ok ? 1 : 0;
}

// Reads the first bytes of the file: a longer file is fine, a shorter one fails.
int32_t FILE_ReadAll(const char16_t* path, void* buffer, int32_t bytes)
{
    if (!path || bytes < 0 || (!buffer && bytes)) return 0;
    PlatFile* f = nullptr;
    if (PLAT_FileOpen(&f, path, PLAT_FILE_READ | PLAT_FILE_OPEN_EXISTING) != 0) return 0;
    int32_t ok = FILE_Read(f, buffer, bytes);
    PLAT_FileClose(&f);
    return ok;
}

// The answer tells whether the file could be opened, so a null size turns this into a plain test
// for a readable file.
int32_t FILE_GetSizeByPath(const char16_t* path, int64_t* size)
{
    if (size) *size = 0;
    if (!path) return 0;
    PlatFile* f = nullptr;
    if (PLAT_FileOpen(&f, path, PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_OPEN_EXISTING) != 0) return 0;
    if (size) FILE_GetSize(f, size);
    PLAT_FileClose(&f);
    return 1;
}

namespace {

const int32_t kPathCopy = 1024;  // 1,023 characters and the zero

int32_t MakeWithPlatform(void*, const char16_t* path)
{
    return PLAT_DirCreate(path);
}

}  // namespace

// make is called for every level below the root, including those that already exist, so it must
// answer 0 or more for an existing directory; a negative answer stops the walk. Directories made
// before that point stay. Only '\' separates names.
int32_t FILE_CreatePathWith(const char16_t* path, FileDirMaker make, void* context)
{
    if (!path || !make) return 0;
    char16_t copy[kPathCopy];
    int32_t n = 0;
    while (path[n]) {
        if (n == kPathCopy - 1) return 0;  // longer than the work copy: refused
        copy[n] = path[n];
        ++n;
    }
    copy[n] = 0;
    if (n < 5) return 0;

    int32_t root = -1;
    if (copy[0] == '\\' && copy[1] == '\\') {
        // \\server\share is the root: the '\' after the share name ends it.
        int32_t i = 2;
        while (i < n && copy[i] != '\\') ++i;  // end of the server name
        ++i;
        while (i < n && copy[i] != '\\') ++i;  // end of the share name
        // i can pass n when the share name is missing, so root is held at n and there is nothing
        // to create.
        root = i < n ? i : n;
    } else {
        // In a drive path the '\' after the colon is at index 2. For C:\a\b the root is 2, and the
        // calls are for C:\a and then C:\a\b.
        for (int32_t i = 2; i < n; ++i)
            if (copy[i] == '\\') {
                root = i;
                break;
            }
        if (root < 0) root = n;
    }
    if (root >= n - 1) return 1;  // nothing after the root, or only its '\'

    int32_t last = root;
    for (int32_t i = root + 1; i < n; ++i) {
        if (copy[i] != '\\') continue;
        // Two '\' in a row enclose no name, so no call is made for them.
        if (i > last + 1) {
            // The path is cut here for the call and then restored, so one copy serves every level.
            copy[i] = 0;
            int32_t r = make(context, copy);
            copy[i] = '\\';
            if (r < 0) return 0;
        }
        last = i;
    }
    // The last name has no '\' after it and was not handled by the loop. A path that ends in '\'
    // has last at n - 1 and is already complete.
    if (last < n - 1 && make(context, copy) < 0) return 0;
    return 1;
}

// Uses the platform's directory call as the maker, which needs no context.
int32_t FILE_CreatePath(const char16_t* path)
{
    return FILE_CreatePathWith(path, MakeWithPlatform, nullptr);
}
