#pragma once

// A WebSocket server written with Python's websockets package, started as a child process:
// echoes text reversed and answers a few commands, so the client meets a foreign framing.

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "spawn_reading_line.hpp"

namespace tellaro::net::testing {

inline constexpr char kPythonWsServer[] = R"PY(
import asyncio, websockets

async def handler(ws, path=None):
    async for message in ws:
        if message == "fragments":
            await ws.send(["frag", "mented"])
        elif message == "ping":
            await (await ws.ping(b"from-python"))
            await ws.send("pong received")
        elif message == "close":
            await ws.close(4000, "python says bye")
            return
        else:
            await ws.send(message[::-1])

async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(120)

asyncio.run(main())
)PY";

class PythonWsPeer {
 public:
  PythonWsPeer() {
    // Debian's interpreter, where python3-websockets is installed.
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                    const_cast<char*>(kPythonWsServer), nullptr};
    std::string line;
    pid_ = test_support::spawn_reading_line(argv, line);
    if (pid_ < 0) throw std::runtime_error("cannot start /usr/bin/python3");
    try {
      port_ = static_cast<std::uint16_t>(std::stoi(line));
    } catch (const std::exception&) {
      stop();
      throw std::runtime_error("the Python server gave no port (is python3-websockets installed?)");
    }
  }
  ~PythonWsPeer() { stop(); }
  PythonWsPeer(const PythonWsPeer&) = delete;
  PythonWsPeer& operator=(const PythonWsPeer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tellaro::net::testing
