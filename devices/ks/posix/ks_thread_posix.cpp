// No thread priorities or MMCSS tasks on this platform: the stream threads run as they are.
#include "devices/ks/ks_threads.h"

void* KSTHREAD_Enter()
{
    return nullptr;
}

void KSTHREAD_Leave(void*) {}
