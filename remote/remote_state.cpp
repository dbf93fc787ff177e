#include "remote/remote_services.h"

// Static and zero-initialised: the engine set-up stores the size word.
RemoteStateSnapshot g_remoteState;
RemoteApi* g_remoteApi = nullptr;
