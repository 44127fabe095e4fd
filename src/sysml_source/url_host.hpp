#pragma once

// Pieces of the URL Standard shared by the parser: percent-encode sets,
// percent-decoding and host parsing.

#include <optional>
#include <string>
#include <string_view>

namespace velmar::sysml_source::url_detail {

enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  // The path set plus "/", "%", "\", "|" and DEL: for names taken from a
  // local file system, so that every byte survives the round trip.
  FilePathComponent,
};

bool in_encode_set(unsigned char byte, EncodeSet set);
void percent_encode_byte(unsigned char byte, std::string& out);
void percent_encode_into(std::string_view input, EncodeSet set, std::string& out);
std::string percent_decode(std::string_view input);

struct HostParse {
  std::optional<std::string> host;  // serialised host on success
  std::string error;
};

// The host parser: `opaque` for non-special schemes.
HostParse parse_host(std::string_view input, bool opaque);

}  // namespace velmar::sysml_source::url_detail
