// The declarations of a listed unit as a JSON document (schema 1, described
// in docs/json.md): the unit summary, the uses and every declaration.
#pragma once

#include <string>

#include "listing/listing_api.h"

namespace morvia {

inline constexpr int kJsonSchema = 1;

// The document of one listing of the unit file at Path; Indent < 0 gives one
// line (for JSON Lines), otherwise that many spaces per level. The texts of
// R must be UTF-8 (a listing without RawBytes).
std::string UnitJson(const ListingResult& R, const std::string& Path, int Indent);

}  // namespace morvia
