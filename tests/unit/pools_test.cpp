// Tests of pools: not written yet.
#include "client_fixture.h"
