// How each of the library's records is shown: its JSON exactly as the library
// writes it (the gateway's own resource JSON), its name and its table row.
#pragma once

#include <string>
#include <vector>

#include "cli/output.h"
#include "sdk/src/status.h"
#include "sdk/src/types.h"

namespace velmora::cli {

// The record as the library's JSON writer writes it.
template <class T>
std::string record_json(const T& record);

// The header of each record's table, and the item of one record.
template <class T>
const std::vector<std::string>& headers_of();
Item item_of(const sdk::Namespace& namespace_);
Item item_of(const sdk::Template& template_);
Item item_of(const sdk::Pool& pool);
Item item_of(const sdk::Claim& claim);
Item item_of(const sdk::SignedServiceUrl& url);
Item item_of(const sdk::UserApiKey& key);

template <class T>
std::vector<Item> items_of(const std::vector<T>& records) {
  std::vector<Item> items;
  for (const auto& record : records) items.push_back(item_of(record));
  return items;
}

// A claim's phase ("Pending" before the operator reports one) and its colour.
Cell claim_phase(const sdk::Claim& claim);
Cell pool_status_cell(const sdk::PoolDisplayStatus& status);

}  // namespace velmora::cli
