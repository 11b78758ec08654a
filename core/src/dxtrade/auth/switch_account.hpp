#pragma once

#include <string>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/platform_agent.hpp"
#include "result.hpp"

namespace tellaro::dxtrade {

// What an error-status reply to the switch means to the caller.
enum class SwitchErrorStatus {
  Absorb,  // the connect: the "[auth]" line only, then success
  Report,  // the broker operation: the "[auth]" line, then an Http error
};

// POSTs "{base}/api/accounts/switch?accountId={id}" with the 15 switch headers and no body.
// The caller holds the jar alone for the whole call; the reply's cookies (also an error
// status's) are merged into it. Fails with Http when no reply came.
Result<void> switch_account(const PlatformAgent& agent, const std::string& base_url,
                            const std::string& csrf_token, const std::string& account_id,
                            CookieJar& jar,
                            SwitchErrorStatus on_error_status = SwitchErrorStatus::Absorb);

}  // namespace tellaro::dxtrade
