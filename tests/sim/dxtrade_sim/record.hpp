// What the simulator saw: every HTTP request and every frame a client sent on a push connection.
// Thread-safe; the waits let a test block until something arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script.hpp"

namespace tellaro::sim {

struct RecordedRequest {
  std::string method;
  std::string target;                // as on the request line
  std::string path;                  // the target before '?'
  std::string version;               // "HTTP/1.1"
  std::vector<Header> headers;       // in the order received; names as sent, values unpadded
  std::string raw_head;              // request line and header lines, byte for byte
  std::string body;                  // de-chunked
  bool content_length_sent = false;  // a Content-Length header was present
  bool chunked = false;              // the body came in chunked transfer coding
  bool websocket = false;            // accepted as a push connection
  std::size_t connection = 0;        // index of the TCP connection it came on

  // First value of a header, name matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
  // First value of a query parameter, taken raw (no percent-decoding).
  std::optional<std::string> query(std::string_view key) const;
};

struct ClientFrame {
  enum class Kind { text, binary, ping, pong, close };
  Kind kind = Kind::text;
  std::string payload;                      // message, ping/pong payload or close reason
  std::optional<std::uint16_t> close_code;  // for close: none when the frame carried no code
  std::size_t connector = 0;                // index of the push connection
};

struct ConnectorRecord {
  std::string tracking_id;
  bool ended = false;  // the connection is gone (closed, reset or failed)
};

class Recorder {
 public:
  std::size_t next_connection();
  void add_request(RecordedRequest request);
  void add_client_frame(ClientFrame frame);
  std::size_t add_connector(std::string tracking_id);
  void end_connector(std::size_t index);

  std::vector<RecordedRequest> requests() const;
  std::vector<ClientFrame> client_frames() const;
  std::vector<ConnectorRecord> connectors() const;

  bool wait_for_requests(std::size_t count, Millis timeout) const;
  std::optional<RecordedRequest> wait_for_request(std::string_view path, Millis timeout) const;
  bool wait_for_client_frames(std::size_t count, Millis timeout) const;
  std::optional<ClientFrame> wait_for_client_frame(ClientFrame::Kind kind, Millis timeout) const;
  bool wait_for_connectors(std::size_t count, Millis timeout) const;
  bool wait_for_connector_end(std::size_t index, Millis timeout) const;

 private:
  bool wait_until(Millis timeout, const std::function<bool()>& done) const;
  // A copy of the first item that matches, once one is there.
  template <typename T, typename Match>
  std::optional<T> wait_for_first(const std::vector<T>& items, Millis timeout, Match match) const {
    std::optional<T> found;
    wait_until(timeout, [&] {
      for (const auto& item : items) {
        if (match(item)) {
          found = item;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t connections_ = 0;
  std::vector<RecordedRequest> requests_;
  std::vector<ClientFrame> frames_;
  std::vector<ConnectorRecord> connectors_;
};

}  // namespace tellaro::sim
