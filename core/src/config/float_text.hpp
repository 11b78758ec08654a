#pragma once

#include <string>

namespace tellaro::config {

// A finite double in plain decimal notation (never an exponent) with the shortest digits that
// read back to the same value; a whole value gets ".0" (2 -> "2.0", -0.0 -> "-0.0").
std::string plain_decimal_text(double value);

}  // namespace tellaro::config
