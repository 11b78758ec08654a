// RERU_DEFAULT_BROKERAGE_ROUTING and USER_SETTINGS: whole maps of texts.

#include <array>

#include "dxtrade/push/decode_arms.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {

using TextMap = std::unordered_map<std::string, std::string>;

// Holds the body of a routing push while it is read: an outer map keyed by account, whose values
// are themselves maps of texts. RouteMapRule fills it, and default_routes moves the map on into
// the message.
struct DefaultRoutesBody {
  update::RouteMap defaultRoutes;
};

struct UserSettingsBody {
  TextMap settings;
};

// An object whose every value is a map of texts (json::rule::StringMap). Required.
struct RouteMapRule {
  using Value = update::RouteMap;
  // A body without the key fails instead of passing for an empty set of routes.
  static constexpr json::Absence absence = json::Absence::Required;
  static json::JsonResult<Value> from_value(nlohmann::json&& value) {
    // get_ptr gives null for anything but an object, so arrays, texts and null all end in the type
    // error below.
    auto* object = value.get_ptr<nlohmann::json::object_t*>();
    if (object == nullptr) return json::invalid_type(value, "a map");
    Value routes;
    routes.reserve(object->size());
    for (auto& [account, member] : *object) {
      auto inner = json::rule::StringMap::from_value(std::move(member));
      // One bad inner map fails the whole read, and the routes gathered so far are dropped with
      // it.
      if (!inner) return std::move(inner).error();
      // The object's keys are const, so the account is copied while the inner map is moved. Keys
      // are already unique in the object, so emplace never meets a duplicate.
      routes.emplace(account, std::move(*inner));
    }
    return routes;
  }
};

}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

template <>
struct RecordTable<dxtrade::DefaultRoutesBody> {
  static constexpr std::string_view expecting = "struct DefaultRoutesBody";
  static constexpr std::array fields = {
      field<&dxtrade::DefaultRoutesBody::defaultRoutes, dxtrade::RouteMapRule>("defaultRoutes"),
  };
};

template <>
struct RecordTable<dxtrade::UserSettingsBody> {
  static constexpr std::string_view expecting = "struct UserSettingsBody";
  static constexpr std::array fields = {
      field<&dxtrade::UserSettingsBody::settings, json::rule::StringMap>("settings"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade::arms {

PushMessage default_routes(Input& in) {
  return read_record_body<DefaultRoutesBody>(in, [](DefaultRoutesBody&& body) -> PushMessage {
    return push::DefaultRoutes{std::move(body.defaultRoutes)};
  });
}

PushMessage user_settings(Input& in) {
  return read_record_body<UserSettingsBody>(in, [](UserSettingsBody&& body) -> PushMessage {
    return push::UserSettings{std::move(body.settings)};
  });
}

}  // namespace tellaro::dxtrade::arms
