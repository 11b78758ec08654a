// A dbus-daemon of the test's own, from a bus configuration file, ended with the object.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>

#include "spawn_reading_line.hpp"

namespace tellaro::test_support {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& config_file) {
    std::string config_arg = "--config-file=" + config_file;
    char* argv[] = {const_cast<char*>("dbus-daemon"), config_arg.data(),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    // The address is printed once the bus listens.
    pid_ = spawn_reading_line(argv, address_);
    if (pid_ < 0) throw std::runtime_error("cannot start dbus-daemon");
    if (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  ~PrivateBus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not come up.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace tellaro::test_support
