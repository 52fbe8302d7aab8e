// Tests of signed_service_urls: not written yet.
#include "client_fixture.h"
