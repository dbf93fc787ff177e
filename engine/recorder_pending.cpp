// Stand-ins for recorder operations that are not built yet.
#include <cstring>

#include "engine/recorder_options.h"

// No recorder exists yet, so there is no lock to take and no rate to keep.
std::int32_t RECORDER_SetOptions(TapeRecorder*, const RecorderOptions* options)
{
    if (options) std::memcpy(&g_recorderOptions, options, sizeof g_recorderOptions);
    return 0;
}
