// Program entry of Sonderix.exe.
#include <windows.h>

#include "app/win32/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return PROGRAM_Main(instance, commandLine);
}
