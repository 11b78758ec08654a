#include <gtest/gtest.h>

#include <string>

#include "net/url.hpp"

namespace tellaro::net {
namespace {

// Whatever a reader may take for user information is hidden: libcurl cuts it at the first '@',
// a browser at the last, a person at any, either takes a text without a scheme for http, and a
// URL libcurl cannot read has no authority to go by. A password may hold '@', '/', '?' and '#'.
TEST(ShownUrl, HidesUserInformationInEveryForm) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://trader:s3cret@127.0.0.1:8080/landed", "http://***@127.0.0.1:8080/landed"},
      {"https://trader:s3cret@trade.example.com/", "https://***@trade.example.com/"},
      {"HTTPS://trader:s3cret@trade.example.com", "HTTPS://***@trade.example.com"},
      {"wss://trader@trade.example.com/client", "wss://***@trade.example.com/client"},
      {"https://trader:p@ss@word@trade.example.com/x", "https://***@trade.example.com/x"},
      {"trader:s3cret@127.0.0.1:8080", "***@127.0.0.1:8080"},
      {"http:trader:s3cret@127.0.0.1", "***@127.0.0.1"},  // libcurl: user "http"
      {"http:/trader:s3cret@127.0.0.1", "http:/***@127.0.0.1"},
      {"http://trader:s3cret\\@trade.example.com", "http://***@trade.example.com"},
      {"https://@trade.example.com", "https://***@trade.example.com"},
      // libcurl cannot read these (a port "pa", a host "trader"...).
      {"https://trader:pa/ss@host", "https://***@host"},
      {"https://trader:pa?ss@host", "https://***@host"},
      {"https://trader:pa#ss@host", "https://***@host"},
      {"https://trader:p@ss/w@host", "https://***@host"},  // libcurl: password "p", host "ss"
      {"https://trader:pw@host/a@b", "https://***@b"},     // not the path's '@': the last one
      {"http://localhost:99999/a@b", "http://***@b"},
      // libcurl reads a password of digits as a port and the rest as the path, query or
      // fragment: host "trader", no user information.
      {"https://trader:2024/Summer@trade.example.com", "https://***@trade.example.com"},
      {"https://trader:1234?abc@trade.example.com", "https://***@trade.example.com"},
      {"https://trader:443#pw@trade.example.com", "https://***@trade.example.com"},
      {"http://trader:2024/Summer@127.0.0.1:8080", "http://***@127.0.0.1:8080"},
      {"https://trade.example.com/a@b?c=d@e#f@g", "https://***@g"},
      {"https://trade.example.com?next=http://a:b@c", "https://***@c"},
      {"https://trade.example.com:8443", "https://trade.example.com:8443"},
      {"http://localhost:99999/x", "http://localhost:99999/x"},  // unreadable, but no '@'
      {"127.0.0.1:8080/", "127.0.0.1:8080/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_url(c.url), c.shown) << "form " << c.shown;
}

TEST(ReadUrl, PartsAsATransferReadsThem) {
  struct Case {
    const char* url;
    const char* scheme;  // none: libcurl cannot read it
    const char* host;
    bool user_info;
  };
  const Case cases[] = {
      {"HTTP://LocalHost:80/x", "http", "LocalHost", false},
      {"127.0.0.1:18081", "http", "127.0.0.1", false},  // a guessed scheme
      {"http://0x7f.1", "http", "127.0.0.1", false},
      {"http://[0::1]:1", "http", "[::1]", false},
      {"http://%6cocalhost", "http", "localhost", false},
      {"http://localhost@trade.example.com", "http", "trade.example.com", true},
      {"https://:@trade.example.com", "https", "trade.example.com", true},
      {"https://trader:2024/Summer@trade.example.com", "https", "trader", false},  // port 2024
      {"http://127.0.0.1:65536", nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parts = read_url(c.url);
    if (!c.scheme) {
      EXPECT_FALSE(parts.ok());
      continue;
    }
    ASSERT_TRUE(parts.ok()) << parts.error();
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->has_user_info, c.user_info);
  }
}

}  // namespace
}  // namespace tellaro::net
