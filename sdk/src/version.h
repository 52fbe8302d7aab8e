// Module version: the release of the library, so that every binding and tool
// built on it can report which one it loaded.
#pragma once

#include <string>

namespace velmora::sdk {

// The project's version (MAJOR.MINOR.PATCH) this library was built as; the
// packages and the SONAME carry the same number.
std::string sdk_version();

}  // namespace velmora::sdk
