// Path cutting in place. '\' is the only separator recognised.
#pragma once
#include <cstdint>

// Cut the path right after its root (C:\dir\file -> C:\, \\server\share\dir -> \\server\,
// C:file stays whole); 1 when it has one, else the path becomes empty and 0 is returned.
int32_t PATH_GetRootA(char* path);
int32_t PATH_GetRootW(char16_t* path);
// Replace the path by the part after its last '\'.
void PATH_KeepFileName(char16_t* path);
// Remove the text from the last '.' of the whole path on (folder names included);
// 1 when there was a '.', else 0.
int32_t PATH_StripExtension(char16_t* path);
// 1 when the text from the last '.' of the file name equals the extension (with or
// without its '.'), compared case-insensitively; else 0.
int32_t PATH_HasExtension(const char16_t* path, const char16_t* extension);
