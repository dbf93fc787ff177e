/*
 * Raises the calling thread to time-critical priority and joins it to a multimedia scheduler task,
 * whose handle the same thread later hands back to revert.
 */
#include <windows.h>

#include "devices/device_list.h"
#include "devices/ks/ks_threads.h"

void* KSTHREAD_Enter()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    const AudDevPlatform* p = AUDDEV_GetPlatform();
    if (!p || !p->avSetMmThreadCharacteristics)
        return nullptr;
    uint32_t index = 0;
    void* task = p->mmcssTaskName[0] ? p->avSetMmThreadCharacteristics(p->mmcssTaskName, &index) : nullptr;
    // Reached both for an empty task name and for one the system refused.
    if (!task) {
        index = 0;
        task = p->avSetMmThreadCharacteristics("Audio", &index);
    }
    return task;
}

void KSTHREAD_Leave(void* task)
{
    const AudDevPlatform* p = AUDDEV_GetPlatform();
    if (task && p && p->avRevertMmThreadCharacteristics)
        p->avRevertMmThreadCharacteristics(task);
}
