/*
 * Performs one blocking HTTP request with libcurl and sorts the outcome into a reply or a failure.
 * perform_transfer builds the header list and options, then curl calls on_header and on_body,
 * which fill one Transfer on the stack. Each new status line resets that state, so after a
 * redirect it describes the latest reply only. Afterwards a refused redirect is checked first,
 * then curl's own code, and last the HTTP status. An error that hits only the body of a final
 * reply is kept inside the reply and does not replace it.
 */
#include "net/curl_transfer.hpp"

#include <memory>
#include <optional>
#include <string>

#include "net/redirect_guard.hpp"
#include "text/escape.hpp"
#include "text/trim.hpp"

namespace tellaro::net {

namespace {

// What the callbacks gather about the reply currently arriving (a redirect starts anew).
struct Transfer {
  // Both pointers are borrowed from perform_transfer's request and locals, which outlive the
  // callbacks.
  const BodySink* sink = nullptr;
  RedirectGuard* guard = nullptr;
  int status = 0;
  bool head_done = false;
  HeaderList headers;
  std::string body;
  std::size_t body_size = 0;  // kept or handed to the sink
  // This flag and the next record why on_body stopped, since curl reports the same
  // CURLE_WRITE_ERROR for both.
  bool too_large = false;
  bool sink_stopped = false;
};

int parse_status(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// curl calls this once per header line. Returning the full length continues the transfer, and any
// other count aborts it with CURLE_WRITE_ERROR.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A status line begins another reply, after a redirect or an interim 1xx. Starting from a
    // fresh Transfer drops the earlier headers, body and size; only the sink and the guard carry
    // over.
    Transfer next;
    next.sink = t.sink;
    next.guard = t.guard;
    t = std::move(next);
    t.status = parse_status(line);
    return line.size();
  }
  if (t.head_done) return line.size();  // trailers
  std::string_view content = text::trim_ascii_space(line);
  if (content.empty()) {
    // The blank line ends the head. From here on body_failure may treat the reply as having
    // arrived.
    t.head_done = true;
  } else if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    // A line that starts with a space or tab continues the header before it, so its text joins
    // that value after a single space. This test comes before the colon test because a
    // continuation may hold a colon itself.
    t.headers.back().value += " ";
    t.headers.back().value += content;
  } else if (auto colon = content.find(':'); colon != std::string_view::npos) {
    t.headers.push_back({std::string(text::trim_ascii_space(content.substr(0, colon))),
                         std::string(text::trim_ascii_space(content.substr(colon + 1)))});
    const Header& h = t.headers.back();
    // Stopping here keeps curl from following: nothing at all reaches the other site.
    if (t.status >= 300 && t.status < 400 && header_name_equals(h.name, "Location") &&
        !t.guard->allows_location(h.value)) {
      return 0;
    }
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  // A streamed body has the same limit as a kept one: the sink's owner gathers it too.
  if (t.body_size + chunk.size() > kMaxTextBody) {
    t.too_large = true;
    return 0;
  }
  t.body_size += chunk.size();
  // Error replies bypass the sink: with a status of 400 or more the text is kept in `body`, so the
  // failure can carry it and the sink sees no error page as data.
  if (t.sink != nullptr && *t.sink && t.status < 400) {
    if (!(*t.sink)(chunk)) {
      t.sink_stopped = true;
      return 0;
    }
    return chunk.size();
  }
  t.body.append(chunk);
  return chunk.size();
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// On failure curl leaves the old list untouched and `list` still owns it.
bool append(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  // Appending to a list that is not empty returns the same head pointer. Without the release,
  // reset would free the very nodes it is about to own.
  list.release();
  list.reset(grown);
  return true;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (header_name_equals(h.name, name)) return true;
  }
  return false;
}

// The URL as curl will use it ("http://host" becomes "http://host/"), so that the first URL
// and the final one read alike.
std::string normalized_url(const std::string& url) {
  // Stays the answer when curl cannot parse the URL, so the transfer itself reports what is wrong
  // with it.
  std::string result = url;
  if (CURLU* u = curl_url()) {
    char* text = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      result = text;
    }
    curl_free(text);
    curl_url_cleanup(u);
  }
  return result;
}

// Used only when no reply can be given. Proxy, name lookup and connection or TLS errors get their
// own kinds; the rest, a timeout before the head included, becomes NetworkError.
HttpFailureKind failure_kind(CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpFailureKind::UnknownScheme;
    case CURLE_URL_MALFORMAT:
      return HttpFailureKind::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpFailureKind::DnsFailed;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return HttpFailureKind::ProxyConnect;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return HttpFailureKind::ConnectionFailed;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailureKind::TooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
      // With no status parsed the status line itself was bad; otherwise the fault lies in the
      // lines after it.
      return t.status == 0 ? HttpFailureKind::BadStatus : HttpFailureKind::BadHeader;
    default:
      return HttpFailureKind::NetworkError;
  }
}

// A failure after the final reply's head arrived spoils only its body: the reply still
// stands, and reading its text reports the failure.
std::optional<IoError> body_failure(CURLcode code, const Transfer& t, const std::string& detail) {
  if (!t.head_done || t.status == 0) return std::nullopt;
  // A redirect with a Location is not the final reply. If a 302 arrives and the next hop times
  // out, `t` still holds the 302, and without this test the caller would get it as a reply with a
  // broken body.
  if (t.status >= 300 && t.status < 400 && has_header(t.headers, "Location")) return std::nullopt;
  if (code == CURLE_WRITE_ERROR && t.too_large) {
    return IoError{IoKind::InvalidData,
                   "reply body is larger than " + std::to_string(kMaxTextBody) + " bytes"};
  }
  if (code == CURLE_WRITE_ERROR && t.sink_stopped) {
    return IoError{IoKind::Other, "reading the reply body was stopped"};
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return IoError{IoKind::TimedOut, detail};
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
      return IoError{IoKind::Other, detail};
    // None tells the caller to report the whole transfer as failed.
    default:
      return std::nullopt;
  }
}

const char* method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
  }
  return "GET";
}

HttpFailure transport_failure(HttpFailureKind kind, std::string url, std::string detail) {
  HttpFailure failure;
  failure.kind = kind;
  failure.url = std::move(url);
  failure.detail = std::move(detail);
  return failure;
}

}  // namespace

Result<HttpReply, HttpFailure> perform_transfer(const HttpRequest& request,
                                                const HttpAgentOptions& options, CURLSH* share) {
  // Used in failures and as the origin of a redirect, while curl itself is given request.url.
  const std::string first_url = normalized_url(request.url);
  auto fail = [&](HttpFailureKind kind, std::string detail) {
    return transport_failure(kind, first_url, std::move(detail));
  };

  // Declared before the handle and so destroyed after it: curl keeps the pointer to this list and
  // does not copy it.
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& h : request.headers) {
    // Checked before anything is sent, so one bad header fails the request without any network
    // traffic.
    if (auto problem = header_problem(h)) return fail(HttpFailureKind::BadHeader, *problem);
    // "Name:" would drop the header; "Name;" is curl's form of a header with an empty value.
    if (!append(list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) {
      return fail(HttpFailureKind::NetworkError, "out of memory");
    }
  }
  const bool has_body = request.body.kind != HttpBody::Kind::None;
  if (has_body) {
    if (!has_header(request.headers, "Content-Type")) {
      // Without this curl would label every body as a form.
      append(list, request.body.kind == HttpBody::Kind::Json ? "Content-Type: application/json"
                                                             : "Content-Type:");
    }
    // A name with nothing after the colon removes curl's own header. Without "Expect:
    // 100-continue" the body goes out at once, with no wait for an interim reply.
    append(list, "Expect:");
  }

  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return fail(HttpFailureKind::NetworkError, "cannot create a transfer");
  CURL* easy = handle.get();
  RedirectGuard guard(easy, first_url);
  Transfer t;
  t.sink = &request.body_sink;
  t.guard = &guard;
  // Zeroed so that an empty buffer after the transfer means curl left no message.
  char errors[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
  // Keeps curl from using signals for timeouts, which do not mix with transfers on several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  // Five redirects are followed; a sixth ends in CURLE_TOO_MANY_REDIRECTS.
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Limits the whole transfer, redirects and body included, not each step.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Proxies from the environment stay out: the agent talks to the site directly.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

  if (has_body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The explicit size lets the body hold NUL bytes. curl does not copy the data given below,
    // which is fine because `request` outlives the blocking call.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.data.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data.data());
    if (request.method != HttpMethod::Post) {
      // The body travels by curl's POST path and only the method name changes, so a PUT, or even a
      // GET with a body, is sent this way.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(request.method));
    }
  } else if (request.method == HttpMethod::Get) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(request.method));
  }

  CURLcode code = curl_easy_perform(easy);
  std::string detail = errors[0] != '\0' ? std::string(errors) : curl_easy_strerror(code);

  // Must come before the look at `code`: the guard's stop reaches curl as a plain write error and
  // would otherwise be reported as NetworkError. The target is text from the server, hence the
  // escaping.
  if (guard.refused()) {
    return fail(HttpFailureKind::RedirectRefused,
                "it leads to another origin, " + text::escape_controls(*guard.refused()));
  }
  std::optional<IoError> body_error;
  // Either the body error is stored and the reply goes on, or the function ends here with a
  // failure.
  if (code != CURLE_OK) {
    body_error = body_failure(code, t, detail);
    if (!body_error) return fail(failure_kind(code, t), detail);
  }

  // The string belongs to the handle, so it is copied into the reply before the handle goes away.
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  std::optional<std::string> redirected_from;
  if (redirects > 0) redirected_from = first_url;

  HttpReply reply(t.status, effective != nullptr ? effective : first_url,
                  std::move(redirected_from), std::move(t.headers), std::move(t.body),
                  std::move(body_error));
  // A 404 is returned as a failure that still carries its status, headers and text, while a 304 is
  // a normal reply. This holds even when the body was cut short.
  if (reply.status() >= 400) return HttpFailure::status(std::move(reply));
  return reply;
}

}  // namespace tellaro::net
