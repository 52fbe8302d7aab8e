// Tests of user_keys: not written yet.
#include "client_fixture.h"
