#pragma once

#include <string>

#include "config/config.hpp"
#include "credentials/secret_store.hpp"
#include "error.hpp"
#include "result.hpp"

namespace tellaro::dxtrade {

// User name and password for one login; released once the login is done.
struct LoginPair {
  std::string username;
  std::string password;
};

// The runtime pair when both texts are set, else both entries of the credential store ("username"
// first; "password" is opened only when that worked). Failures are Config errors that name the
// store's failure, never a secret.
Result<LoginPair> load_login_pair(const config::BrokerConfig& broker,
                                  credentials::SecretStore& store);
Result<LoginPair> load_login_pair(const config::BrokerConfig& broker);

}  // namespace tellaro::dxtrade
