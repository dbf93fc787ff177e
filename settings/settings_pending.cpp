// Stand-ins for section writers and readers of parts that are not built yet: the bus
// equaliser, the reverb and the multi-tap delay, the MIDI map and the network configuration
// write and read nothing.
#include "settings/settings_pending.h"

#include "remote/remote_services.h"

void BUSEQ_WriteXml(ByteBuffer*, const BusParams*, int32_t) {}
void BUSEQ_ReadXml(BusParams*, XmlCursor*, int32_t) {}
void BUSEQ_InitMemories(AppContext*) {}
void MIDIMAP_ClearLearned(MidiMap*) {}
void REVWIN_WriteXml(ByteBuffer*, const ReverbParams*) {}
void REVWIN_ReadXml(ReverbParams*, XmlCursor*) {}
void MTAPWIN_WriteXml(ByteBuffer*, const MultiTapParams*) {}
void MTAPWIN_ReadXml(MultiTapParams*, XmlCursor*) {}
int32_t MIDIMAP_WriteXml(MidiMap* map, ByteBuffer*) { return map ? 0 : -1; }
int32_t MIDIMAP_ReadXml(XmlCursor* section, MidiMap*) { return section ? 0 : -2; }
int32_t CVANCFG_WriteXml(AppContext*, ByteBuffer*) { return 0; }
int32_t CVANCFG_ReadXml(AppContext*, XmlCursor* section) { return section ? 0 : -2; }

