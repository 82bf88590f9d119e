#include "undocaptions.h"

#include <charconv>
#include <cstring>
#include <system_error>

const char* IEUndoCaptionText(int id) { return ie_detail::CaptionTextOf(id); }

namespace ie_detail {

std::string FormatInteger(long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// std::to_chars rounds like printf("%.2f") in the C locale, whatever locale the process has.
std::string FormatFixed2(double v) {
  char buf[352];  // the largest double has 309 digits before the point
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return std::string();
  return std::string(buf, r.ptr);
}

std::string FormatCaption(const char* fmt, const TCaptionArg* args, std::size_t n) {
  std::string out;
  std::size_t next = 0;
  for (const char* p = fmt; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] != '\0' && std::strchr("dfs", p[1])) {
      if (next < n) out += args[next++].text;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace ie_detail
