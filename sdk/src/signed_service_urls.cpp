// Module signed_service_urls (operations of VelmoraClient): not written yet.
#include "sdk/src/client.h"
