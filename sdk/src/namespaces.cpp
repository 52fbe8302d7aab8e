// Module namespaces (operations of VelmoraClient): not written yet.
#include "sdk/src/client.h"
