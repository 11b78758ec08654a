#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tellaro-cli %s\n", TELLARO_VERSION);
    std::fflush(stdout);
    std::_Exit(0);
  }
  std::fprintf(stderr, "usage: tellaro-cli --version\n");
  std::fflush(stderr);
  std::_Exit(2);
}
