/*
 * Gives callers an HTTP agent whose copies share one set of options and one cookie store. The get,
 * post, put and del helpers build a request without a sink and pass it to send, which runs it
 * through perform_transfer with the shared curl handle. Transfers may run at the same time because
 * curl locks the store through the callbacks in Shared.
 */
#include "net/http_agent.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "net/curl_transfer.hpp"

namespace tellaro::net {

namespace {

// Never cleaned up: worker threads may still be inside a transfer when the process exits.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working libcurl no request can run, so the process stops here and no error is
    // passed on.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

}  // namespace

// The cookie store all copies of one agent share, guarded for concurrent transfers.
struct HttpAgent::Shared {
  HttpAgentOptions options;
  CURLSH* share = nullptr;
  // One mutex for each kind of data curl can share, indexed by curl's own enum value.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  explicit Shared(HttpAgentOptions opts) : options(std::move(opts)) {
    // Global setup has to be finished before any other curl call, so it runs ahead of
    // curl_share_init; later agents pass straight through.
    init_curl_once();
    share = curl_share_init();
    if (share == nullptr) std::abort();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Only cookies are shared; connections stay with each transfer's own handle.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  // Runs when the last copy of the agent is gone. The share must not be in use by then, which
  // holds because each transfer destroys its handle before send returns.
  ~Shared() { curl_share_cleanup(share); }
  // curl holds `this` as the callbacks' user data, so the object must stay at its address.
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

HttpAgent::HttpAgent(HttpAgentOptions options)
    : shared_(std::make_shared<Shared>(std::move(options))) {}

const HttpAgentOptions& HttpAgent::options() const { return shared_->options; }

Result<HttpReply, HttpFailure> HttpAgent::send(const HttpRequest& request) const {
  return perform_transfer(request, shared_->options, shared_->share);
}

Result<HttpReply, HttpFailure> HttpAgent::get(std::string url, HeaderList headers) const {
  return send({HttpMethod::Get, std::move(url), std::move(headers), HttpBody::none(), {}});
}

Result<HttpReply, HttpFailure> HttpAgent::post(std::string url, HeaderList headers,
                                               HttpBody body) const {
  return send({HttpMethod::Post, std::move(url), std::move(headers), std::move(body), {}});
}

Result<HttpReply, HttpFailure> HttpAgent::put(std::string url, HeaderList headers,
                                              HttpBody body) const {
  return send({HttpMethod::Put, std::move(url), std::move(headers), std::move(body), {}});
}

Result<HttpReply, HttpFailure> HttpAgent::del(std::string url, HeaderList headers) const {
  return send({HttpMethod::Delete, std::move(url), std::move(headers), HttpBody::none(), {}});
}

}  // namespace tellaro::net
