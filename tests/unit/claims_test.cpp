// Tests of claims: not written yet.
#include "client_fixture.h"
