#pragma once

#include <initializer_list>
#include <string>

#include "console.hpp"
#include "state.hpp"
#include "update.hpp"

// A message the platform sent that could not be read fails the commands that show its data:
// showing the rest would pass a part off as the whole.
namespace tellaro::cli {

// "The platform sent an ORDERS message that could not be read: {why}"
std::string unreadable_line(const update::Unreadable& message);

// Whether the update is a message of one of `data` that could not be read.
const update::Unreadable* unreadable_of(const BrokerUpdate& update,
                                        std::initializer_list<update::Data> data);

// Ends the run with the line of the snapshot's first unreadable message of one of `data` whose
// account it shows; returns when there is none.
void fail_on_unreadable(const BrokerState& state, std::initializer_list<update::Data> data,
                        Console& console);

}  // namespace tellaro::cli
