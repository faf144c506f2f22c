/*
 * Keeps header fields as a plain list of name and value pairs and builds short text answers.
 * Lookups walk the list from the front and compare through SameName, so a name may occur several
 * times and Get sees only its first value. Set clears a name before it goes through Add, and
 * TextResponse fills its headers that way.
 */
#include "http/message.h"

#include "base/strings.h"

namespace orvane::http {

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly. The length check keeps
// b[i] in range.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// An absent field and one with an empty value both give ""; Has tells them apart.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (SameName(key, name)) return value;
  }
  return {};
}

bool Headers::Has(std::string_view name) const { return Count(name) > 0; }

size_t Headers::Count(std::string_view name) const {
  size_t n = 0;
  for (const auto& field : fields_) n += SameName(field.first, name) ? 1 : 0;
  return n;
}

void Headers::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::Set(std::string name, std::string value) {
  // Erasing comes first because the comparison still reads name, which the next line moves away.
  // The new field goes to the end of the list, not to the old one's place.
  std::erase_if(fields_, [&](const auto& field) { return SameName(field.first, name); });
  Add(std::move(name), std::move(value));
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

Response TextResponse(int status, std::string_view message) {
  Response res;
  res.status = status;
  res.headers.Set("Content-Type", "text/plain; charset=utf-8");
  // Keeps browsers from guessing another type, such as HTML, from the message's text.
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.body = std::string(message);
  res.body.push_back('\n');
  return res;
}

}  // namespace orvane::http
