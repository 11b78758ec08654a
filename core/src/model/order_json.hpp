#pragma once

#include <string>

#include "json/writer.hpp"
#include "model/order.hpp"

namespace tellaro {

// Writes `order` as pretty JSON through `writer`, at the writer's current nesting depth (as the
// writer's next value: alone, or as the next element of an open array). The first 24 fields,
// account to timeInForce, in declaration order, each always present: none is null, a float that
// is not finite is null; instruments, createdTime, modifiedTime and lastFillTime are never
// written. Nothing follows the closing brace. Never fails.
void write_order_pretty_json(json::PrettyWriter& writer, const Order& order);

// Appends the order's pretty JSON text to `out` as if it stood `depth` levels deep.
void write_order_pretty_json(std::string& out, const Order& order, int depth = 0);

}  // namespace tellaro
