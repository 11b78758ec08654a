// gzip encoding of reply bodies (RFC 1952), from Beast's header-only deflate.
#pragma once

#include <string>
#include <string_view>

namespace tellaro::sim {

std::string gzip_encode(std::string_view data);

}  // namespace tellaro::sim
