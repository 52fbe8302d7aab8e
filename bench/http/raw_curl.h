// The references: the same requests made with plain libcurl, as a program
// that uses it directly would make them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {

using HeaderLines = std::vector<std::string>;  // "name: value"

// GETs of url with headers on one multi loop on this thread, in_flight at a
// time, until total have finished; the number that failed.
int raw_multi(const std::string& url, const HeaderLines& headers, int in_flight, int total);

// Sequential GETs over fresh HTTPS connections, a new easy handle each:
// with the bundle as a file and the parsed store cached in a multi handle,
// or with libcurl's defaults (its CA path). The number that failed.
int raw_fresh_tls(const std::string& url, const HeaderLines& headers, int total, bool cached_store,
                  const std::string& bundle);

}  // namespace velmora::bench
