#pragma once
// Moved: the test harness is the library `nimbra_fw_testing`; include "nimbra/fw/testing/fixture.hpp" and link it.
// This forward remains for tests that still reach into this folder.
#include "../testing/include/nimbra/fw/testing/fixture.hpp"
