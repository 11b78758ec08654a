#include "credentials/secret_service.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "text/utf8.hpp"

namespace tellaro::credentials::secret_service {
namespace {

constexpr const char* SECRETS_BUS_NAME = "org.freedesktop.secrets";
constexpr int BUS_QUERY_TIMEOUT_MS = 5000;
constexpr const char* NO_ANSWER =
    "the Secret Service (org.freedesktop.secrets) did not answer in time";

// Set by the first call that timed out: a service that never comes up costs D-Bus's whole
// time-out (25 s) per call, so every later call of this process fails at once instead.
std::atomic<bool> g_timed_out{false};

std::string take_message(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  std::string text = error->message ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

bool means_timeout(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_TIMED_OUT;
  if (error->domain != G_DBUS_ERROR) return false;
  return error->code == G_DBUS_ERROR_TIMEOUT || error->code == G_DBUS_ERROR_TIMED_OUT ||
         error->code == G_DBUS_ERROR_NO_REPLY;
}

bool means_unavailable(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_CLOSED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
      return true;
    default:
      // Every G_DBUS_ERROR_SPAWN_* code: the service could not be started.
      return error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
             error->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY;
  }
}

CredentialError mapped(GError* error) {
  if (means_timeout(error)) {
    g_error_free(error);
    g_timed_out = true;
    return CredentialError::store_unavailable(NO_ANSWER);
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return CredentialError::store_locked(take_message(error));
  }
  bool unavailable = means_unavailable(error);
  std::string text = take_message(error);
  return unavailable ? CredentialError::store_unavailable(std::move(text))
                     : CredentialError::store_failure(std::move(text));
}

// Without an address GDBus would try to autolaunch a bus, which cannot hold any keyring.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || !*runtime_dir) return false;
  struct stat st {};
  std::string socket = std::string(runtime_dir) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply) {
  return g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, BUS_QUERY_TIMEOUT_MS, nullptr, nullptr);
}

enum class Presence { Absent, Activatable, Running };

// Asking the bus first keeps a bus without any Secret Service from costing the full D-Bus
// activation time-out.
Presence secret_service_presence(GDBusConnection* bus) {
  if (GVariant* owned =
          ask_bus(bus, "NameHasOwner", g_variant_new("(s)", SECRETS_BUS_NAME), "(b)")) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (has_owner) return Presence::Running;
  }
  bool found = false;
  if (GVariant* names = ask_bus(bus, "ListActivatableNames", nullptr, "(as)")) {
    const gchar** list = nullptr;
    g_variant_get(names, "(^a&s)", &list);
    for (const gchar** n = list; n && *n && !found; ++n)
      found = std::strcmp(*n, SECRETS_BUS_NAME) == 0;
    g_free(list);
    g_variant_unref(names);
  }
  return found ? Presence::Activatable : Presence::Absent;
}

// A call made here only to learn whether the service answers in time: a time-out is the one
// time-out; any other failure is left for libsecret to report.
Result<void, CredentialError> only_timeout_fails(GDBusConnection* bus, const char* name,
                                                 const char* path, const char* interface,
                                                 const char* method, GVariant* args,
                                                 const char* reply_type, GDBusCallFlags flags) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                  G_VARIANT_TYPE(reply_type), flags, -1, nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return {};
  if (means_timeout(error)) return mapped(error);
  g_error_free(error);
  return {};
}

// Started here rather than by each libsecret call, so that a service that never takes its name
// costs one activation time-out.
Result<void, CredentialError> start_secret_service(GDBusConnection* bus) {
  return only_timeout_fails(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "StartServiceByName",
                            g_variant_new("(su)", SECRETS_BUS_NAME, 0u), "(u)",
                            G_DBUS_CALL_FLAGS_NONE);
}

// Opening the service loads its properties, and GDBus drops a failure there without reporting
// it: a service that owns its name but never answers (a stopped daemon) would cost that wait and
// then one more on the first real call. Asking for the same properties first makes that wait
// the remembered one.
Result<void, CredentialError> await_answer(GDBusConnection* bus) {
  return only_timeout_fails(bus, SECRETS_BUS_NAME, "/org/freedesktop/secrets",
                            "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.freedesktop.Secret.Service"), "(a{sv})",
                            G_DBUS_CALL_FLAGS_NO_AUTO_START);
}

Result<SecretService*, CredentialError> connect() {
  if (g_timed_out) return CredentialError::store_unavailable(NO_ANSWER);
  if (!session_bus_configured()) {
    return CredentialError::store_unavailable("no D-Bus session bus");
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return CredentialError::store_unavailable(take_message(error));
  // The shared connection would otherwise end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  const Presence presence = secret_service_presence(bus);
  Result<void, CredentialError> ready;
  if (presence == Presence::Activatable) ready = start_secret_service(bus);
  if (presence != Presence::Absent && ready) ready = await_answer(bus);
  g_object_unref(bus);
  if (presence == Presence::Absent) {
    return CredentialError::store_unavailable("no Secret Service on the D-Bus session bus");
  }
  if (!ready) return std::move(ready).error();
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return mapped(error);
  return service;
}

// Attribute values travel as D-Bus strings, which must be UTF-8 without NUL.
bool usable_attribute(const std::string& value) {
  return value.find('\0') == std::string::npos && text::is_valid_utf8(value);
}

GHashTable* attributes_of(const CredentialEntry& entry) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"),
                      const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("username"),
                      const_cast<char*>(entry.name.c_str()));
  return attributes;
}

// A lookup finds no value when the matching item sits in a locked keyring (and no unlock
// prompt succeeded). Asking that item for its secret gives the store's own refusal, so the
// caller learns of the lock, not of a missing entry.
SecretValue* locked_item_value(SecretService* service, GHashTable* attributes, GError** error) {
  GList* items =
      secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_NONE, nullptr, error);
  if (!items) return nullptr;
  auto* item = static_cast<SecretItem*>(items->data);
  SecretValue* value = nullptr;
  if (secret_item_load_secret_sync(item, nullptr, error)) value = secret_item_get_secret(item);
  if (!value && !*error && secret_item_get_locked(item)) {
    g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED,
                        "Cannot get secret of a locked object");
  }
  g_list_free_full(items, g_object_unref);
  return value;
}

}  // namespace

Result<void, CredentialError> write_item(const CredentialEntry& entry, std::string_view secret) {
  if (!usable_attribute(entry.service) || !usable_attribute(entry.name)) {
    return CredentialError::store_failure("invalid entry name");
  }
  auto service = connect();
  if (!service) return std::move(service).error();

  GHashTable* attributes = attributes_of(entry);
  SecretValue* value = secret_value_new(secret.empty() ? "" : secret.data(),
                                        static_cast<gssize>(secret.size()), "text/plain");
  std::string label = entry.target_name();
  GError* error = nullptr;
  gboolean stored =
      secret_service_store_sync(*service, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_object_unref(*service);
  if (error) return mapped(error);
  if (!stored) return CredentialError::store_failure("the store did not save the item");
  return {};
}

Result<std::optional<std::string>, CredentialError> read_item(const CredentialEntry& entry) {
  if (!usable_attribute(entry.service) || !usable_attribute(entry.name)) {
    return CredentialError::store_failure("invalid entry name");
  }
  auto service = connect();
  if (!service) return std::move(service).error();

  GHashTable* attributes = attributes_of(entry);
  GError* error = nullptr;
  SecretValue* value = secret_service_lookup_sync(*service, nullptr, attributes, nullptr, &error);
  if (!value && !error) value = locked_item_value(*service, attributes, &error);
  g_hash_table_unref(attributes);
  g_object_unref(*service);
  if (error) return mapped(error);
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> secret(std::in_place, bytes, length);
  secret_value_unref(value);
  return secret;
}

}  // namespace tellaro::credentials::secret_service
