/*
 * Holds the process-wide options record, all zero until something fills it.
 */
#include "engine/recorder_options.h"

RecorderOptions g_recorderOptions;
