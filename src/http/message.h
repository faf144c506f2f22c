// The request and answer types of the transport. Page code sees only these: the
// method, target, headers and a body that has already been read within the route's
// limit, and an answer that is either a whole body or a body written while it is
// produced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace orvane::http {

// Header fields in the order they came or were set. Names compare without regard to
// letter case.
class Headers {
 public:
  // The first value of name, or "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // How many fields carry name.
  size_t Count(std::string_view name) const;
  void Add(std::string name, std::string value);
  // Replaces every field of that name by one.
  void Set(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;     // as sent, e.g. "POST"
  std::string target;     // the request target as sent, e.g. "/projects?q=x"
  std::string path;       // the target's path, percent-decoded
  std::string raw_query;  // the target's query without "?", as sent
  Headers headers;
  std::string body;  // the whole body, already within the route's limit
  // Ends when the server gives up waiting for requests in progress at shutdown.
  Context ctx = Context::Background();
};

// Receives the bytes of a streamed answer. Write fails once the client is gone or
// stops reading for longer than the write time limit; the producer should then stop.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  [[nodiscard]] virtual Status Write(std::string_view bytes) = 0;
};

// Writes a streamed body. It runs after the status and header have been sent, so a
// failure can no longer change the status: the transport then ends the connection
// without the body's final chunk, and the client sees an incomplete answer instead of
// a complete-looking one.
using BodyProducer = std::function<Status(BodyWriter&)>;

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // A body that lives as long as the program (an embedded file), sent without a copy;
  // used instead of `body` when not empty.
  std::string_view static_body;
  // When set, the body is produced while it is sent (chunked) and `body` is unused.
  BodyProducer stream;
  // Close the connection after this answer.
  bool close = false;
};

// The reason phrase of a status code ("Not Found"), "" for an unknown code.
std::string_view StatusText(int status);

// A plain-text (UTF-8) answer: the message and a line break.
Response TextResponse(int status, std::string_view message);

}  // namespace orvane::http
