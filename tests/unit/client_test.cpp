// Tests of client: not written yet.
#include "client_fixture.h"
