// Tests of claim_wait: not written yet.
#include "client_fixture.h"
