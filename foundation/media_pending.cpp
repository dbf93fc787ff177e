// Reader families not in this build yet: each refuses every file.
#include "foundation/media_reader.h"

int32_t WMREAD_Open(MediaReader*, const char16_t*) { return -1; }
int32_t MFREAD_Open(MediaReader*, const char16_t*, int32_t) { return -1; }
int32_t CDAREAD_Open(MediaReader*, const char16_t*) { return -1; }
