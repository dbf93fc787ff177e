// Prints the input and output device lists in their order, one device a line:
//   in|out <TAB> type <TAB> id <TAB> channels <TAB> name <TAB> long name <TAB> hardware id
// Usage: devlist [options word in hex, default the application's]
//        devlist --twice   builds the lists, waits for a line on stdin, builds them again
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/device_list.h"

namespace {

void PrintUtf8(const char16_t* s)
{
    for (; *s; ++s) {
        unsigned c = *s;
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
        if (c < 0x80) {
            std::putchar((int)c);
        } else if (c < 0x800) {
            std::putchar(0xC0 | (c >> 6));
            std::putchar(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            std::putchar(0xE0 | (c >> 12));
            std::putchar(0x80 | ((c >> 6) & 0x3F));
            std::putchar(0x80 | (c & 0x3F));
        } else {
            std::putchar(0xF0 | (c >> 18));
            std::putchar(0x80 | ((c >> 12) & 0x3F));
            std::putchar(0x80 | ((c >> 6) & 0x3F));
            std::putchar(0x80 | (c & 0x3F));
        }
    }
}

void Print(const char* direction, const AudioDeviceDesc* d)
{
    const char* type = d->type == AUDDEV_TYPE_WDM ? "WDM" : d->type == AUDDEV_TYPE_KS ? "KS" : "MME";
    std::printf("%s\t%s\t%d\t%d\t", direction, type, (int)d->id, (int)d->channels);
    PrintUtf8(d->wideName);
    std::putchar('\t');
    PrintUtf8(d->longWideName);
    std::printf("\t%s\n", d->hardwareId);
}

void PrintLists()
{
    for (int32_t i = 0; i < AUDDEV_InputCount(); ++i)
        Print("in", AUDDEV_Input(i));
    for (int32_t i = 0; i < AUDDEV_OutputCount(); ++i)
        Print("out", AUDDEV_Output(i));
    std::printf("end\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    bool twice = argc > 1 && std::strcmp(argv[1], "--twice") == 0;
    uint32_t options = AUDDEV_OPT_APPLICATION;
    if (argc > 1 && !twice)
        options = (uint32_t)std::strtoul(argv[1], nullptr, 16);
    AUDDEV_Init(nullptr, options);
    PrintLists();
    if (twice) {
        char line[64];
        if (std::fgets(line, sizeof line, stdin)) {
            AUDDEV_BuildLists();
            PrintLists();
        }
    }
    AUDDEV_Exit();
    return 0;
}
