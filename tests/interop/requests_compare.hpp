// Our requests against the independent client's, field by field, at server version 176.
#pragma once

#include <string>
#include <vector>

#include "sim_wire.hpp"

namespace tellaro::interop {

// Each difference as one readable line; none when the version texts agree.
std::vector<std::string> handshake_differences(const std::string& ours, const std::string& theirs);

// Each difference as one readable line, naming the message and the field; none when the two
// recordings hold the same requests. Request ids are compared only for being whole numbers
// that each cancel repeats; every other field must be equal, or be one of the listed
// equivalent encodings.
std::vector<std::string> request_differences(const std::vector<sim::Fields>& ours,
                                             const std::vector<sim::Fields>& theirs);

}  // namespace tellaro::interop
