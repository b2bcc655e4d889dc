// The panel's guard: a token on every request, and Host/Origin naming the served address.
#include <cstdio>
#include <fstream>

#include "panel.h"

namespace travix::cli::panel {

std::string NewToken() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[16];
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
  std::string token;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    token += digits;
  }
  return token;
}

bool SameSecret(std::string_view given, std::string_view wanted) {
  // Every byte of the wanted secret is visited whatever the given text, so timing tells nothing.
  unsigned difference = given.size() != wanted.size();
  for (size_t i = 0; i < wanted.size(); ++i) difference |= uint8_t(wanted[i]) ^ uint8_t(i < given.size() ? given[i] : 0);
  return difference == 0;
}

namespace {

std::string GivenToken(const httplib::Request& request) {
  if (request.has_header("X-Travix-Token")) return request.get_header_value("X-Travix-Token");
  return request.get_param_value("token");
}

}  // namespace

bool Admit(const TServed& served, const httplib::Request& request, httplib::Response& response) {
  // Host first: a page of another site reaching us through DNS rebinding names its own host.
  if (request.get_header_value("Host") != served.HostPort)
    return SendError(response, 403, 5, "the Host header must be " + served.HostPort), false;
  if (request.has_header("Origin") && request.get_header_value("Origin") != "http://" + served.HostPort)
    return SendError(response, 403, 5, "requests from another origin are refused"), false;
  if (!SameSecret(GivenToken(request), served.Token))
    return SendError(response, 401, 5, "the token of the panel's URL is missing or wrong"), false;
  return true;
}

}  // namespace travix::cli::panel
