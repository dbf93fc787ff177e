/*
 * Holds two audio settings with their starting values, and copies a strip's single gain into its
 * per-bus layers.
 */
#include "app/app_context.h"

#include "engine/dsp_params.h"

std::int32_t g_ASIOdatamode = 0;

char16_t g_threadCharacteristics[APP_TASK_NAME_CHARS] = u"Pro Audio";

void MWMOUSE_StripGainToBuses(MixerParams* params, std::int32_t strip)
{
    if (!params || strip < 0 || strip >= MIXER_STRIPS)
        return;
    // One mark anywhere narrows the copy, so the buses are scanned before the first write.
    bool anySelected = false;
    for (const BusParams& b : params->buses)
        anySelected = anySelected || (b.flags & APP_BUS_SELECTED) != 0;
    StripParams& s = params->strips[strip];
    for (int bus = 0; bus < MIXER_BUSES; bus++) {
        if (!anySelected || (params->buses[bus].flags & APP_BUS_SELECTED))
            s.layer[bus] = s.dblevel;
    }
}

