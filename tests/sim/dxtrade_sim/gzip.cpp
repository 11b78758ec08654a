/*
 * Compresses a whole body in one call and wraps it as a single gzip member: a fixed ten-byte
 * header, the raw deflate data, then the checksum and length of the uncompressed input.
 */
#include "gzip.hpp"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>
#include <cstdint>
#include <stdexcept>

namespace tellaro::sim {

namespace {

void put_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string gzip_encode(std::string_view data) {
  namespace zlib = boost::beast::zlib;
  zlib::deflate_stream deflate;
  deflate.reset(6, 15, 8, zlib::Strategy::normal);

  // Fixed member header: deflate, no flags, no time, unknown OS.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  const std::size_t header = out.size();
  // The output must fit in one go, as the single write below has no loop to supply more room.
  out.resize(header + deflate.upper_bound(data.size()) + 64);

  zlib::z_params params;
  params.next_in = data.data();
  params.avail_in = data.size();
  params.next_out = out.data() + header;
  params.avail_out = out.size() - header;
  boost::beast::error_code ec;
  deflate.write(params, zlib::Flush::finish, ec);
  // A finished stream is reported as end_of_stream, so that code means success.
  if (ec && ec != zlib::error::end_of_stream) throw std::runtime_error("gzip: " + ec.message());
  // Cuts off the unused room so that the trailer directly follows the compressed data.
  out.resize(header + params.total_out);

  boost::crc_32_type crc;
  crc.process_bytes(data.data(), data.size());
  put_le32(out, crc.checksum());
  put_le32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

}  // namespace tellaro::sim
