// The planar float channels a device stream hands to its float callback: a channel count, a
// frame count and one float pointer per channel (at most 8 in a stream). Streams use the one
// planar set record of the whole program, so the engine host can pass a stream's set on as is.
#pragma once

#include "devices/planar_buffers.h"
