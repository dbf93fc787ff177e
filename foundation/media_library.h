// Loading of the optional decoder library by the media readers.
#pragma once

// The MPEG audio decoder library: beside the program as mpg123\libmpg123-0.dll on Windows
// (loaded by its full path), the system's libmpg123 elsewhere. Null when missing.
void* MEDIALIB_OpenMpeg();
void* MEDIALIB_Symbol(void* library, const char* name);
void MEDIALIB_Close(void* library);
