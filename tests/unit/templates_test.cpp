// Tests of templates: not written yet.
#include "client_fixture.h"
