#pragma once

#include <cstdint>
#include <string>

namespace tellaro::json {

// Signed epoch milliseconds to UTC "%Y-%m-%dT%H:%M:%SZ", the milliseconds cut off
// (never carried into the seconds). The empty text for a negative count that is not a whole
// number of seconds, and for a date outside the years -262144 to 262143. Years 0 to 9999 have
// four digits; a later year is written "+" and its digits, an earlier one "-" and at least four
// digits.
std::string format_epoch_millis(std::int64_t millis);

}  // namespace tellaro::json
