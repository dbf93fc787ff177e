// Stand-ins for section writers and readers of parts that are not built yet: the bus
// equaliser, the reverb and the multi-tap delay, the MIDI map and the network configuration
// write and read nothing, and the ASIO input map reset of the engine start.
#include "settings/settings_pending.h"

#include "remote/remote_services.h"

void BUSEQ_WriteXml(ByteBuffer*, const BusParams*, int32_t) {}
void BUSEQ_ReadXml(BusParams*, XmlCursor*, int32_t) {}
void BUSEQ_InitMemories(AppContext*) {}
void REVWIN_WriteXml(ByteBuffer*, const ReverbParams*) {}
void REVWIN_ReadXml(ReverbParams*, XmlCursor*) {}
void MTAPWIN_WriteXml(ByteBuffer*, const MultiTapParams*) {}
void MTAPWIN_ReadXml(MultiTapParams*, XmlCursor*) {}
int32_t MIDIMAP_WriteXml(MidiMap* map, ByteBuffer*) { return map ? 0 : -1; }
int32_t MIDIMAP_ReadXml(XmlCursor* section, MidiMap*) { return section ? 0 : -2; }
int32_t CVANCFG_WriteXml(AppContext*, ByteBuffer*) { return 0; }
int32_t CVANCFG_ReadXml(AppContext*, XmlCursor* section) { return section ? 0 : -2; }

// Entry i (from 1) of the ten ASIO input patches holds i while i is within the driver's
// channels, else 0.
void START_ResetChannelMap(AppContext* app, DeviceSlot* slot)
{
    int32_t n = app ? app->host.asioOutputs : 0;
    for (int32_t i = 0; i < AUDHOST_ASIO_PATCHES; ++i) slot->patch[i] = i + 1 <= n ? i + 1 : 0;
}

// The published remote state is rebuilt section by section once its publisher exists.
void RSTATE_PublishAll(AppContext*, void*, int32_t) {}
