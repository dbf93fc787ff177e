#include "foundation/path.h"

// The root rule, for both character widths: scan from the start; a ':' marks the path as
// rooted. At a '\' the scan stops after it, unless the path begins with '\' (a
// \\server\share path): then the '\' at index 1 marks it rooted and a '\' past index 2
// stops the scan. A rooted path is cut right after the last character scanned.
template <typename Char>
static int32_t GetRoot(Char* path)
{
    if (!path) return 0;
    bool rooted = false;
    bool unc = path[0] == Char('\\');
    int32_t i = 0;
    for (; path[i]; ++i) {
        Char c = path[i];
        if (c == Char(':')) {
            rooted = true;
        } else if (c == Char('\\')) {
            if (!unc) {
                ++i;
                break;
            }
            if (i == 1) rooted = true;
            if (i > 2) {
                ++i;
                break;
            }
        }
    }
    if (!rooted) {
        path[0] = 0;
        return 0;
    }
    path[i] = 0;
    return 1;
}

int32_t PATH_GetRootA(char* path) { return GetRoot(path); }
int32_t PATH_GetRootW(char16_t* path) { return GetRoot(path); }

void PATH_KeepFileName(char16_t* path)
{
    if (!path) return;
    int32_t last = -1;
    for (int32_t i = 0; path[i]; ++i) {
        if (path[i] == u'\\') last = i;
    }
    if (last < 0) return;
    int32_t out = 0;
    for (int32_t i = last + 1; path[i]; ++i) path[out++] = path[i];
    path[out] = 0;
}

int32_t PATH_StripExtension(char16_t* path)
{
    if (!path) return 0;
    int32_t dot = -1;
    for (int32_t i = 0; path[i]; ++i) {
        if (path[i] == u'.') dot = i;
    }
    if (dot < 0) return 0;
    path[dot] = 0;
    return 1;
}

static char16_t FoldCase(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    // Latin-1 capitals (except the multiplication sign), as file systems fold them too.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    return c;
}

int32_t PATH_HasExtension(const char16_t* path, const char16_t* extension)
{
    if (!path || !extension) return 0;
    int32_t dot = -1;
    for (int32_t i = 0; path[i]; ++i) {
        if (path[i] == u'\\') dot = -1;
        else if (path[i] == u'.') dot = i;
    }
    if (dot < 0) return 0;
    const char16_t* a = path + dot + 1;
    const char16_t* b = extension[0] == u'.' ? extension + 1 : extension;
    for (; *a && *b; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b)) return 0;
    }
    return *a == 0 && *b == 0 ? 1 : 0;
}
