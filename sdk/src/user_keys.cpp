// Module user_keys (operations of VelmoraClient): not written yet.
#include "sdk/src/client.h"
