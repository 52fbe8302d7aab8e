/*
 * Exports the release string fixed at build time by VELMORA_SDK_VERSION as the library function
 * named version.
 */
#include "sdk/src/version.h"

#include "boundary/export.h"

namespace velmora::sdk {

std::string sdk_version() { return VELMORA_SDK_VERSION; }

VELMORA_EXPORT_FUNCTION(velmora_sdk, version, sdk_version, &sdk_version,
                        "The release of the library, as MAJOR.MINOR.PATCH: the version its packages carry.")

}  // namespace velmora::sdk
