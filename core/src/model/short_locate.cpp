/*
 * Turns a short-locate status into its fixed name; the views point at string literals and so stay
 * valid for the whole run.
 */
#include "model/short_locate.hpp"

namespace tellaro {

std::string_view short_locate_status_name(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending:
      return "Pending";
    case ShortLocateStatus::Quoted:
      return "Quoted";
    case ShortLocateStatus::Accepted:
      return "Accepted";
    case ShortLocateStatus::Declined:
      return "Declined";
    case ShortLocateStatus::Expired:
      return "Expired";
    case ShortLocateStatus::Failed:
      return "Failed";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "Pending";
}

}  // namespace tellaro
