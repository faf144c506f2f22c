// Error values and the Result/Status types every fallible operation returns.
//
// An Error carries its full message text (exactly what the user or log sees), a kind
// that callers branch on, an optional errno from the operating system, and the error
// it wraps. Wrap("read config \"x\"", cause) reads "read config \"x\": <cause text>",
// and Is() looks through the whole chain, so a wrapped start failure of a child
// process still answers Is(ErrorKind::StartError).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvane {

enum class ErrorKind {
  Generic,
  NotFound,          // a file, project or record that does not exist
  Io,                // an operating-system call failed (see Errno())
  Parse,             // text that could not be parsed
  Invalid,           // input refused by a validation rule
  StartError,        // a child process could not be started
  ExitError,         // a child process ran and exited unsuccessfully (or was killed)
  Canceled,          // the caller's context was cancelled
  DeadlineExceeded,  // the caller's context ran out of time
  Unavailable,       // a facility that is not configured (no store)
  Conflict,          // a uniqueness or state conflict
  TooLarge,          // input over a size limit
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Generic, int sys_errno = 0)
      : message_(std::move(message)), kind_(kind), errno_(sys_errno) {}

  // A new error with its own text and no cause.
  static Error New(std::string message, ErrorKind kind = ErrorKind::Generic) {
    return Error(std::move(message), kind);
  }

  // "context: cause", keeping cause inspectable; the kind is the cause's.
  static Error Wrap(std::string_view context, Error cause);

  // An error whose whole text is given by the caller but which still wraps cause
  // (for formats such as "%s: %w: %s" where the cause sits in the middle).
  static Error WithCause(std::string message, Error cause);

  // An operating-system failure: "<op> <path>: <strerror(err)>", kind NotFound for
  // ENOENT and Io otherwise. Empty path gives "<op>: <strerror>".
  static Error FromErrno(std::string_view op, std::string_view path, int err);

  const std::string& Message() const { return message_; }
  ErrorKind Kind() const { return kind_; }
  int Errno() const;  // the nearest errno in the chain, 0 when none
  const Error* Cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the kind.
  bool Is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Generic;
  int errno_ = 0;
  std::shared_ptr<const Error> cause_;
};

// A value or the Error that kept it from being made. The type itself is marked
// [[nodiscard]], so a call whose error is dropped without a look is a compile error
// (the build turns -Wunused-result into an error); `(void)` says "ignored on purpose".
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const std::expected<T, Error>& other) : std::expected<T, Error>(other) {}
  Result(std::expected<T, Error>&& other) : std::expected<T, Error>(std::move(other)) {}
};

// Success or an Error.
using Status = Result<void>;

// Shorthands for returning failures: `return Fail("text");` or `return Fail(err);`.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Generic) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> FailWrap(std::string_view context, Error cause) {
  return std::unexpected<Error>(Error::Wrap(context, std::move(cause)));
}

inline Status Ok() { return {}; }

}  // namespace orvane

// Evaluates a Result/Status expression; on failure returns its error from the
// enclosing function, otherwise yields the value (nothing for a Status).
#define TRY(expr)                                                                                            \
  ({                                                                                                         \
    auto&& try_result_ = (expr);                                                                             \
    if (!try_result_.has_value()) return ::std::unexpected<::orvane::Error>(std::move(try_result_).error()); \
    std::move(try_result_).value();                                                                          \
  })

// As TRY, but wraps the error with a context text first ("context: cause").
#define TRY_WRAP(expr, context)                                                                         \
  ({                                                                                                    \
    auto&& try_result_ = (expr);                                                                        \
    if (!try_result_.has_value()) return ::orvane::FailWrap((context), std::move(try_result_).error()); \
    std::move(try_result_).value();                                                                     \
  })
