/*
 * Accepts loopback connections and spawns one coroutine per socket on an io_context that a single
 * thread runs, so sessions never run in parallel. The constructor listens before it starts that
 * thread, so clients can connect as soon as it returns. The destructor joins the thread before it
 * touches the state the sessions used.
 */
#include "server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http_session.hpp"
#include "sim_core.hpp"

namespace tellaro::sim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, SimCore& core) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    // Any other accept error costs one connection, not the loop.
    if (ec) continue;
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(acceptor.get_executor(), serve_connection(core, std::move(socket)),
                   asio::detached);
  }
}

}  // namespace

Server::Server(SimCore& core, std::uint16_t port) : core_(core), io_(1), acceptor_(io_) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  // With port 0 the system picks a free port, so the real one is read back from the socket.
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_, accept_loop(acceptor_, core_), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

Server::~Server() {
  // Without the stop, the pending accept would keep run() busy and join() would never return.
  io_.stop();
  thread_.join();
  // The simulator thread is gone: nothing else touches the sessions now.
  core_.forget_connectors();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void Server::post(std::function<void()> task) { asio::post(io_, std::move(task)); }

}  // namespace tellaro::sim
