/*
 * Builds errors that own their cause through a shared pointer to const, so copies of an Error
 * share the chain below them. Errno() and Is() walk that chain from the outermost error inwards
 * and stop at the first match.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace orvane {

Error Error::Wrap(std::string_view context, Error cause) {
  std::string text;
  // The 2 is for ": ". The text must be finished before cause is moved away below.
  text.reserve(context.size() + 2 + cause.message_.size());
  text.append(context).append(": ").append(cause.message_);
  return WithCause(std::move(text), std::move(cause));
}

Error Error::WithCause(std::string message, Error cause) {
  // Copy the kind before the next line moves cause. The errno is not copied: it stays 0 here, and
  // Errno() finds it deeper in the chain.
  Error err(std::move(message), cause.kind_);
  err.cause_ = std::make_shared<const Error>(std::move(cause));
  return err;
}

Error Error::FromErrno(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  if (!path.empty()) text.append(" ").append(path);
  text.append(": ").append(std::strerror(err));
  return Error(std::move(text), err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io, err);
}

int Error::Errno() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

}  // namespace orvane
