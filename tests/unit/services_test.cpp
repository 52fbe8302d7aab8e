// Tests of services: not written yet.
#include "client_fixture.h"
