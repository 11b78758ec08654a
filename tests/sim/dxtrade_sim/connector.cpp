/*
 * Two coroutines serve one connection: run accepts the upgrade and then goes on as the writer,
 * while the read_loop it spawns collects what the client sends. They share plain members without a
 * lock, so calls from outside must come on the simulator's own thread. Steps enter queue_ through
 * enqueue, write_loop takes them out in order and perform carries them out. writing_done_ ends the
 * sending while the reader goes on; ended_, set by finish once a read fails, ends both.
 */
#include "connector.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "frames.hpp"
#include "sim_core.hpp"

namespace tellaro::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Hands the error back as a value instead of throwing it, since a cancelled timer wait is an
// ordinary wake-up here.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

// The two timers are kept apart so that enqueue, which cancels wake_, cannot cut short the delay_
// of a step already under way.
Connector::Connector(SimCore& core, beast::tcp_stream stream)
    : core_(core),
      ws_(std::move(stream)),
      wake_(ws_.get_executor()),
      delay_(ws_.get_executor()),
      tracking_id_(new_tracking_id()) {}

// The object must be owned by a shared_ptr, because weak_from_this and shared_from_this are used
// below. A failed handshake returns before anything is recorded or registered.
asio::awaitable<void> Connector::run(beast::http::request<beast::http::string_body> request) {
  // The websocket layer brings its own timeouts, and Beast wants the TCP stream's timer off so
  // that the two do not clash.
  beast::get_lowest_layer(ws_).expires_never();
  // No keep-alive pings of our own: only scripted frames go out. The closing handshake gets a
  // limit so a client that never answers a Close does not hold the connection forever.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = std::chrono::seconds(5);
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws_.set_option(limits);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "dxtrade-sim"); }));
  ws_.read_message_max(16 * 1024 * 1024);
  // Beast runs this callback from inside a read, so read_loop has to be reading for pings and
  // pongs to be noted.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    record_control(kind, payload);
  });

  beast::error_code ec;
  co_await ws_.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  // The index has to be known first: it selects the script, and the reader stamps it on the frames
  // it records.
  index_ = core_.recorder.add_connector(tracking_id_);
  core_.add_connector(weak_from_this());
  enqueue(core_.connector_script(index_));

  // The captured shared_ptr keeps the object alive for the reader, which can outlast write_loop,
  // for example after a half close.
  asio::co_spawn(
      ws_.get_executor(), [self = shared_from_this()] { return self->read_loop(); },
      asio::detached);
  co_await write_loop();
}

// Steps arriving after the last send or after the end are dropped. Cancelling wake_ when nothing
// waits on it has no effect.
void Connector::enqueue(const std::vector<WsStep>& steps) {
  if (writing_done_ || ended_) return;
  queue_.insert(queue_.end(), steps.begin(), steps.end());
  wake_.cancel();
}

asio::awaitable<void> Connector::read_loop() {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    const std::size_t size =
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    ClientFrame frame;
    frame.kind = ws_.got_text() ? ClientFrame::Kind::text : ClientFrame::Kind::binary;
    frame.payload = beast::buffers_to_string(buffer.data());
    frame.connector = index_;
    core_.recorder.add_client_frame(std::move(frame));
    buffer.consume(size);
  }
  finish();
}

asio::awaitable<void> Connector::write_loop() {
  auto self = shared_from_this();
  while (!writing_done_ && !ended_) {
    if (queue_.empty()) {
      // This time never comes, so the wait lasts until enqueue or finish cancels it; the loop then
      // looks at the flags and the queue again.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kTuple);
      continue;
    }
    // Taken out before the first suspension, because enqueue may change queue_ while the step is
    // being awaited.
    const WsStep step = std::move(queue_.front());
    queue_.pop_front();
    if (step.delay.count() > 0) {
      delay_.expires_after(step.delay);
      co_await delay_.async_wait(kTuple);
      // finish cancels delay_, so the wait may have ended early with the connection already gone.
      if (ended_) break;
    }
    if (!co_await perform(step)) writing_done_ = true;
  }
  queue_.clear();
}

asio::awaitable<bool> Connector::perform(const WsStep& step) {
  switch (step.kind) {
    case WsStep::Kind::text:
    case WsStep::Kind::tracking: {
      const std::string text =
          step.kind == WsStep::Kind::tracking ? tracking_frame(tracking_id_) : step.payload;
      ws_.text(true);
      beast::error_code ec;
      co_await ws_.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
      co_return !ec;
    }
    case WsStep::Kind::ping: {
      // Cut to what a ping may carry, 125 bytes.
      const websocket::ping_data data(
          step.payload.substr(0, websocket::ping_data::static_capacity));
      beast::error_code ec;
      co_await ws_.async_ping(data, asio::redirect_error(asio::use_awaitable, ec));
      co_return !ec;
    }
    case WsStep::Kind::close: {
      websocket::close_reason reason;
      // Without a close_code an empty Close goes out and the payload is not used. The reason is
      // cut at 123 bytes because a control frame holds 125 and the code takes two.
      if (step.close_code) {
        reason.code = *step.close_code;
        reason.reason = step.payload.substr(0, 123);
      }
      beast::error_code ec;
      co_await ws_.async_close(reason, asio::redirect_error(asio::use_awaitable, ec));
      // Beast reads the answering Close inside async_close, past the control callback.
      if (!ec) record_control(websocket::frame_type::close, {});
      co_return false;
    }
    case WsStep::Kind::reset:
      reset_connection();
      co_return false;
    case WsStep::Kind::end: {
      // Closes the sending side alone, so read_loop can still record what the client sends
      // afterwards.
      auto& socket = beast::get_lowest_layer(ws_).socket();
      beast::error_code ignored;
      socket.shutdown(asio::socket_base::shutdown_send, ignored);
      co_return false;
    }
    case WsStep::Kind::gone: {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      co_return false;
    }
    case WsStep::Kind::pause:
      // Nothing is left to do: write_loop has already waited out step.delay.
      co_return true;
    case WsStep::Kind::raw: {
      // Past Beast's framing, on the TCP stream itself.
      auto& tcp = beast::get_lowest_layer(ws_);
      beast::error_code ec;
      co_await asio::async_write(tcp, asio::buffer(step.payload),
                                 asio::redirect_error(asio::use_awaitable, ec));
      // The filler goes out in pieces of at most 1 MiB to bound memory: a fill of 2500000 is sent
      // as 1048576, 1048576 and 402848 bytes.
      const std::string chunk(std::min<std::size_t>(step.fill, 1 << 20), 'x');
      for (std::size_t left = step.fill; left > 0 && !ec;) {
        const std::size_t n = std::min(left, chunk.size());
        co_await asio::async_write(tcp, asio::buffer(chunk.data(), n),
                                   asio::redirect_error(asio::use_awaitable, ec));
        left -= n;
      }
      co_return !ec;
    }
  }
  co_return true;
}

void Connector::record_control(websocket::frame_type kind, beast::string_view payload) {
  ClientFrame frame;
  frame.payload = std::string(payload);
  frame.connector = index_;
  switch (kind) {
    case websocket::frame_type::ping:
      frame.kind = ClientFrame::Kind::ping;
      break;
    case websocket::frame_type::pong:
      frame.kind = ClientFrame::Kind::pong;
      break;
    case websocket::frame_type::close:
      frame.kind = ClientFrame::Kind::close;
      // A Close may come without a code, and close_code then stays unset. Code and reason come
      // from the stream, not from the payload argument.
      if (ws_.reason().code != websocket::close_code::none) frame.close_code = ws_.reason().code;
      frame.payload = std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
      break;
  }
  core_.recorder.add_client_frame(std::move(frame));
}

void Connector::reset_connection() {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  beast::error_code ignored;
  // Linger zero turns the close into a reset.
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// Reached from read_loop after a read error, an orderly close included. The flag is set before the
// timers are cancelled, so the woken writer sees it and stops.
void Connector::finish() {
  if (ended_) return;
  ended_ = true;
  wake_.cancel();
  delay_.cancel();
  core_.recorder.end_connector(index_);
}

}  // namespace tellaro::sim
