// Tests of namespaces: not written yet.
#include "client_fixture.h"
