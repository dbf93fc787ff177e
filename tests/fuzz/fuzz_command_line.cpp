// The command line of both instances on arbitrary text: the switches are only 0 or 1 and the
// start-up file name always ends inside its field, however long or unterminated the quoted
// name is.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    StartupSwitches sw;
    std::memset(&sw, 0x5A, sizeof sw);
    sw.minimised = sw.hideMode = sw.restartRequest = 0;
    sw.startupFile[0] = 0;
    START_ParseCommandLine(&sw, text.c_str());
    if ((sw.minimised | sw.hideMode) & ~1 || sw.restartRequest != 0)
        std::abort();
    if (std::memchr(sw.startupFile, 0, sizeof sw.startupFile) == nullptr)
        std::abort();
    if (std::strlen(sw.startupFile) > START_FILE_KEEP + 1)
        std::abort();
    StartupSwitches second = {};
    START_ParseCommandLineSecond(&second, text.c_str());
    if ((second.restartRequest | second.hideMode) & ~1 || second.minimised != 0 || second.startupFile[0] != 0)
        std::abort();
    return 0;
}
