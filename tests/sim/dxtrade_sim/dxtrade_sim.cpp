/*
 * Most calls here are handed on to one of two owned objects. The core lives as long as the
 * simulator and holds the routes, the built-in platform, the connector scripts and the record; the
 * server exists only from start to stop and works on that same core. Replies can therefore be
 * scripted before start, and the record can still be read after stop. Only pushing steps to open
 * connections needs a running server.
 */
#include "dxtrade_sim.hpp"

#include "server.hpp"
#include "sim_core.hpp"

namespace tellaro::sim {

DxtradeSim::DxtradeSim() : core_(std::make_unique<SimCore>()) {}

// The server holds a reference to the core, so it has to be gone before the core is destroyed.
DxtradeSim::~DxtradeSim() { stop(); }

std::uint16_t DxtradeSim::start(std::uint16_t port) {
  // A second start while running ignores its argument and returns the port already in use.
  if (!server_) {
    server_ = std::make_unique<Server>(*core_, port);
    // The port is read back from the server because a request for port 0 leaves the choice open
    // until the socket is bound.
    port_ = server_->port();
  }
  return port_;
}

// Stopping twice, or before any start, does nothing. The old port number stays readable, and a
// later start serves the same core, with its scripts and record intact.
void DxtradeSim::stop() { server_.reset(); }

std::uint16_t DxtradeSim::port() const { return port_; }

std::string DxtradeSim::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DxtradeSim::route(std::string method, std::string path, Reply reply) {
  core_->routes.set(std::move(method), std::move(path), std::move(reply));
}

void DxtradeSim::route_once(std::string method, std::string path, Reply reply) {
  core_->routes.add_once(std::move(method), std::move(path), std::move(reply));
}

void DxtradeSim::clear_routes() { core_->routes.clear(); }

void DxtradeSim::hold_accounts(std::string current, std::vector<std::string> accounts,
                               nlohmann::ordered_json records, nlohmann::ordered_json listed) {
  core_->platform.hold_accounts(std::move(current), std::move(accounts), std::move(records),
                                std::move(listed));
}

void DxtradeSim::set_history(nlohmann::ordered_json orders) {
  core_->platform.set_history(std::move(orders));
}

void DxtradeSim::set_csrf_token(std::string token) {
  core_->platform.set_csrf_token(std::move(token));
}

void DxtradeSim::set_connector_script(std::vector<WsStep> steps) {
  // One list serves every connection, since the index min(i, n-1) is 0 for each i when n is 1.
  core_->set_connector_scripts({std::move(steps)});
}

void DxtradeSim::set_connector_scripts(std::vector<std::vector<WsStep>> scripts) {
  core_->set_connector_scripts(std::move(scripts));
}

void DxtradeSim::set_account_connector_script(std::string account, std::vector<WsStep> steps) {
  core_->set_account_connector_script(std::move(account), std::move(steps));
}

void DxtradeSim::push(std::vector<WsStep> steps) {
  // Without a server the steps are dropped, not kept for a later start.
  if (!server_) return;
  // The task owns the steps, because this call may return before it runs, but it only borrows the
  // core.
  server_->post([core = core_.get(), steps = std::move(steps)] { core->push_now(steps); });
}

std::vector<RecordedRequest> DxtradeSim::requests() const { return core_->recorder.requests(); }

std::vector<RecordedRequest> DxtradeSim::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> found;
  for (auto& request : core_->recorder.requests()) {
    // The recorded path ends before any '?', so "/api/x" also finds a request for "/api/x?y=1",
    // while a path given with a query finds nothing.
    if (request.path == path) found.push_back(std::move(request));
  }
  return found;
}

std::vector<ClientFrame> DxtradeSim::client_frames() const {
  return core_->recorder.client_frames();
}

std::size_t DxtradeSim::connector_count() const { return core_->recorder.connectors().size(); }

std::string DxtradeSim::tracking_id(std::size_t connector) const {
  const auto connectors = core_->recorder.connectors();
  // An index with no connection yet gives an empty string.
  return connector < connectors.size() ? connectors[connector].tracking_id : std::string();
}

std::string DxtradeSim::current_account() const { return core_->platform.current_account(); }

bool DxtradeSim::wait_for_requests(std::size_t count, Millis timeout) const {
  return core_->recorder.wait_for_requests(count, timeout);
}

std::optional<RecordedRequest> DxtradeSim::wait_for_request(std::string_view path,
                                                            Millis timeout) const {
  return core_->recorder.wait_for_request(path, timeout);
}

bool DxtradeSim::wait_for_client_frames(std::size_t count, Millis timeout) const {
  return core_->recorder.wait_for_client_frames(count, timeout);
}

std::optional<ClientFrame> DxtradeSim::wait_for_client_frame(ClientFrame::Kind kind,
                                                             Millis timeout) const {
  return core_->recorder.wait_for_client_frame(kind, timeout);
}

bool DxtradeSim::wait_for_connectors(std::size_t count, Millis timeout) const {
  return core_->recorder.wait_for_connectors(count, timeout);
}

bool DxtradeSim::wait_for_connector_end(std::size_t connector, Millis timeout) const {
  return core_->recorder.wait_for_connector_end(connector, timeout);
}

}  // namespace tellaro::sim
