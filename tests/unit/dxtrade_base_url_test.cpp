#include <gtest/gtest.h>

#include <string>

#include "dxtrade/base_url.hpp"

namespace tellaro::dxtrade {
namespace {

constexpr const char* kScheme = "it must start with https:// (or http:// for a local platform)";
constexpr const char* kUserInfo =
    "it must not hold a user name or password (remove the part up to \"@\"; the login takes "
    "them from the credential store)";
constexpr const char* kPlainHttp =
    "http:// would send the password unencrypted, so it is only for a platform on this machine "
    "(localhost, 127.0.0.0/8 or [::1]); use https://";

// Each form as libcurl reads it (what a transfer would send), not as it looks.
TEST(CheckBaseUrl, HttpsAnywhereHttpOnlyToThisMachineNeverUserInformation) {
  struct Case {
    std::string url;
    const char* shown;  // the quoted value in the refusal; none: accepted
    std::string why;
  };
  const Case cases[] = {
      {"https://trade.example.com", nullptr, ""},
      {"https://trade.example.com/", nullptr, ""},
      {"HTTPS://Trade.Example.com:8443/platform", nullptr, ""},
      {"Http://127.0.0.1:18081/", nullptr, ""},
      {"http://localhost", nullptr, ""},
      {"http://LOCALHOST:8080/", nullptr, ""},
      {"http://127.255.255.255:1", nullptr, ""},
      {"http://127.1", nullptr, ""},  // libcurl and the resolver both read 127.0.0.1
      {"http://2130706433:80", nullptr, ""},
      {"http://[::1]:80", nullptr, ""},
      {"http://[0:0:0:0:0:0:0:1]/", nullptr, ""},
      // A '%' after the authority is the path's, query's or fragment's.
      {"http://localhost:8080/a%20b", nullptr, ""},
      {"http://127.0.0.1?q=a%20b", nullptr, ""},
      {"http://127.0.0.1#a%20b", nullptr, ""},

      {"127.0.0.1:18081", R"("127.0.0.1:18081")", kScheme},
      {"trade.example.com", R"("trade.example.com")", kScheme},
      {"", R"("")", kScheme},
      {" https://trade.example.com", R"(" https://trade.example.com")", kScheme},
      {"https:/trade.example.com", R"("https:/trade.example.com")", kScheme},
      {"httpss://trade.example.com", R"("httpss://trade.example.com")", kScheme},
      {"wss://trade.example.com", R"("wss://trade.example.com")", kScheme},
      {"ftp://trade.example.com", R"("ftp://trade.example.com")", kScheme},
      {"\x1b[2Jx\"y\\z", R"("\u{1b}[2Jx\"y\\z")", kScheme},
      {"user:pw@127.0.0.1:18081", R"("***@127.0.0.1:18081")", kScheme},

      {"http://user:pw@127.0.0.1:18081", R"("http://***@127.0.0.1:18081")", kUserInfo},
      {"https://trader:pw@trade.example.com/", R"("https://***@trade.example.com/")", kUserInfo},
      {"HTTPS://trader@trade.example.com", R"("HTTPS://***@trade.example.com")", kUserInfo},
      {"http://@127.0.0.1", R"("http://***@127.0.0.1")", kUserInfo},
      {"http://localhost@trade.example.com", R"("http://***@trade.example.com")", kUserInfo},
      {"http://127.0.0.1:80@trade.example.com", R"("http://***@trade.example.com")", kUserInfo},
      // libcurl takes the backslash into the user name, not as the path's start.
      {"http://127.0.0.1\\@trade.example.com", R"("http://***@trade.example.com")", kUserInfo},
      // libcurl reads these without user information (host "trader", a port of digits), but a
      // person reads the part up to the '@' as a user and password.
      {"https://trader:2024/Summer@trade.example.com", R"("https://***@trade.example.com")",
       kUserInfo},
      {"https://trader:1234?abc@trade.example.com", R"("https://***@trade.example.com")",
       kUserInfo},
      {"https://trader:443#pw@trade.example.com", R"("https://***@trade.example.com")", kUserInfo},
      {"http://trader:2024/Summer@127.0.0.1:8080", R"("http://***@127.0.0.1:8080")", kUserInfo},
      {"https://trade.example.com/?next=http://a:b@c", R"("https://***@c")", kUserInfo},
      // libcurl cuts at the first '@', so the rest is a bad host name.
      {"https://trader:p@ss@trade.example.com", R"("https://***@trade.example.com")",
       "it is not a valid URL (Bad hostname)"},

      {"http://trade.example.com", R"("http://trade.example.com")", kPlainHttp},
      {"http://127.0.0.1.trade.example.com", R"("http://127.0.0.1.trade.example.com")", kPlainHttp},
      {"http://app.localhost", R"("http://app.localhost")", kPlainHttp},
      {"http://localhost.", R"("http://localhost.")", kPlainHttp},
      {"http://127.0.0.1.", R"("http://127.0.0.1.")", kPlainHttp},
      // libcurl writes every address as four numbers; more are a name it would look up.
      {"http://127.0.0.1.1", R"("http://127.0.0.1.1")", kPlainHttp},
      {"http://127.0.0.0.0.1", R"("http://127.0.0.0.0.1")", kPlainHttp},
      {"http://127.0.0.08", R"("http://127.0.0.08")", kPlainHttp},  // a name to look up
      {"http://127.0.0.256", R"("http://127.0.0.256")", kPlainHttp},
      {"http://0127.0.0.1", R"("http://0127.0.0.1")", kPlainHttp},  // octal: 87.0.0.1
      {"http://0.0.0.0", R"("http://0.0.0.0")", kPlainHttp},
      {"http://128.0.0.1", R"("http://128.0.0.1")", kPlainHttp},
      {"http://[::ffff:127.0.0.1]", R"("http://[::ffff:127.0.0.1]")", kPlainHttp},
      {"http://[::2]", R"("http://[::2]")", kPlainHttp},
      // libcurl decodes these to a loopback host; the push channel would look the text up.
      {"http://%6cocalhost", R"("http://%6cocalhost")", kPlainHttp},
      {"http://[::1%25lo]", R"("http://[::1%25lo]")", kPlainHttp},
      {"http://127.0.0.1%2etrade.example.com", R"("http://127.0.0.1%2etrade.example.com")",
       kPlainHttp},

      {"http://localhost:99999", R"("http://localhost:99999")",
       "it is not a valid URL (Port number was not a decimal number between 0 and 65535)"},
      {"http://127.0.0.1\\x", R"("http://127.0.0.1\\x")", "it is not a valid URL (Bad hostname)"},
      {"https://", R"("https://")", "it is not a valid URL (No host part in the URL)"},
      // A URL libcurl cannot read hides all up to its last '@': a password may hold '/' or '@'.
      {"https://trader:pa/ss@host", R"("https://***@host")",
       "it is not a valid URL (Port number was not a decimal number between 0 and 65535)"},
      {"https://trader:p@ss/w@host", R"("https://***@host")", kUserInfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto checked = check_base_url(c.url);
    if (!c.shown) {
      EXPECT_TRUE(checked.ok()) << checked.error().display();
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Config);
    EXPECT_EQ(checked.error().text(), "Invalid `base_url` " + std::string(c.shown) + ": " + c.why);
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
