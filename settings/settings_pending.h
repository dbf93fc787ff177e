// Operations of other parts that the settings file calls; settings_pending.cpp stands in for
// those not built yet.
#pragma once

#include <cstdint>

#include "app/app_context.h"
#include "foundation/byte_buffer.h"
#include "foundation/xml.h"

struct ReverbParams;
struct MultiTapParams;

// Bus equaliser: the 48 cell lines of one bus; reading with bus -1 lets each line name its bus.
void BUSEQ_WriteXml(ByteBuffer* buffer, const BusParams* bus, int32_t busNumber);
void BUSEQ_ReadXml(BusParams* buses, XmlCursor* section, int32_t busNumber);
void BUSEQ_InitMemories(AppContext* ctx);
// MIDI map: empties its name and what every item has learned.
void MIDIMAP_ClearLearned(MidiMap* map);
// Reverb and multi-tap delay section bodies; a null buffer or block does nothing.
void REVWIN_WriteXml(ByteBuffer* buffer, const ReverbParams* params);
void REVWIN_ReadXml(ReverbParams* params, XmlCursor* section);
void MTAPWIN_WriteXml(ByteBuffer* buffer, const MultiTapParams* params);
void MTAPWIN_ReadXml(MultiTapParams* params, XmlCursor* section);
// MIDI map lines (nothing without a map) and network configuration lines.
int32_t MIDIMAP_WriteXml(MidiMap* map, ByteBuffer* buffer);
int32_t MIDIMAP_ReadXml(XmlCursor* section, MidiMap* map);
int32_t CVANCFG_WriteXml(AppContext* ctx, ByteBuffer* buffer);
int32_t CVANCFG_ReadXml(AppContext* ctx, XmlCursor* section);
