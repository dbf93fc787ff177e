// The AIFF reader on arbitrary files: refused cleanly, or every read and seek stays inside
// the file and the destination.
#include "media_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MEDIAFUZZ_Run(data, size, ".aiff");
    return 0;
}
