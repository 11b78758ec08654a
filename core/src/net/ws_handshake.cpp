/*
 * Builds the opening HTTP request of a WebSocket connection and checks the server's reply to it.
 * The key sent in the request is hashed again when the reply comes, and the server's accept value
 * must equal that hash, which shows that it answered this handshake.
 */
#include "net/ws_handshake.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

#include "net/os_random.hpp"
#include "text/trim.hpp"

namespace tellaro::net {

namespace {

std::string base64(const unsigned char* data, std::size_t size) {
  // 16 bytes need 24 characters and 20 need 28, padding included; the extra place is cut off again
  // by the resize below.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');  // room for the NUL it writes
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// True when the comma-separated list holds token, compared without regard to case.
bool list_has_token(std::string_view list, std::string_view token) {
  // For "keep-alive, Upgrade" the first round compares "keep-alive", the second "Upgrade" with its
  // space trimmed.
  while (!list.empty()) {
    auto comma = list.find(',');
    if (header_name_equals(text::trim_ascii_space(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

WsError refused(std::string text) {
  return {WsErrorKind::Handshake, IoKind::Other, "handshake failed: " + std::move(text)};
}

}  // namespace

std::string generate_websocket_key() {
  std::array<unsigned char, 16> bytes;
  fill_os_random(bytes.data(), bytes.size());
  return base64(bytes.data(), bytes.size());
}

// Hashes the key's base64 text as it stands, without decoding it, joined to the fixed GUID of RFC
// 6455.
std::string websocket_accept_for(std::string_view key) {
  std::string joined(key);
  joined += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base64(digest, sizeof digest);
}

// Names and values are copied in unchanged, so they must hold no line breaks; connect() runs
// header_problem() on each header first.
std::string handshake_request_text(std::string_view target, const HeaderList& headers) {
  std::string text = "GET ";
  text += target;
  text += " HTTP/1.1\r\n";
  for (const auto& h : headers) {
    text += h.name;
    text += ": ";
    text += h.value;
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

// Expects head to run through its closing blank line, so a first line end is always found.
// Upgrade, Connection and the accept value must all be right, in whatever order they come.
Result<void, WsError> check_handshake_reply(std::string_view head, std::string_view key) {
  auto line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 " takes 9 characters and the status code 3, so a shorter line cannot hold a code.
  if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12) {
    return refused("bad status line from the server");
  }
  std::string_view code = status_line.substr(9, 3);
  if (code != "101") return refused("HTTP status " + std::string(text::trim_ascii_space(status_line.substr(9))));

  bool upgrade = false, connection = false, accepted = false;
  const std::string expected = websocket_accept_for(key);
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    auto colon = line.find(':');
    // Also passes over the blank line that ends the head.
    if (colon == std::string_view::npos) continue;
    std::string_view name = text::trim_ascii_space(line.substr(0, colon));
    std::string_view value = text::trim_ascii_space(line.substr(colon + 1));
    if (header_name_equals(name, "Upgrade")) {
      upgrade = header_name_equals(value, "websocket");
    } else if (header_name_equals(name, "Connection")) {
      // Connection may list several tokens, so one match in the list is enough.
      connection = list_has_token(value, "upgrade");
    } else if (header_name_equals(name, "Sec-WebSocket-Accept")) {
      // Compared exactly, since case matters in base64.
      accepted = value == expected;
    }
  }
  if (!upgrade) return refused("reply lacks Upgrade: websocket");
  if (!connection) return refused("reply lacks Connection: upgrade");
  if (!accepted) return refused("Sec-WebSocket-Accept does not match the key");
  return {};
}

}  // namespace tellaro::net
