// Push-channel frame texts in the Atmosphere style the connector speaks: '|'-separated parts,
// each envelope preceded by its length.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tellaro::sim {

// {"type":..., "accountId":..., "body":...}; a null account id is left out.
nlohmann::ordered_json envelope(std::string type, nlohmann::ordered_json account_id,
                                nlohmann::ordered_json body);

// "len|{envelope}|len|{envelope}": one frame holding every envelope, in order.
std::string push_frame(const std::vector<nlohmann::ordered_json>& envelopes);

// The first frame of a connection: "len|<tracking id>|<server time ms>|X|".
std::string tracking_frame(std::string_view tracking_id);

// A random version-4 UUID, lower case: a fresh tracking id.
std::string new_tracking_id();

}  // namespace tellaro::sim
