#include "backup/decode.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "backup/records.h"

namespace orvane::backup::internal {

namespace {

// Builds the tree of a JSON text while refusing what the plain parser would let pass:
// nesting beyond kMaxBackupDepth and a key given twice in one object. The parser itself
// refuses invalid UTF-8, lone surrogates, raw control characters, numbers too large to
// represent and anything after the value.
class boundedTreeBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  json root;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(number_integer_t value) { return add(value); }
  bool number_unsigned(number_unsigned_t value) { return add(value); }
  bool number_float(number_float_t value, const string_t&) { return add(value); }
  bool string(string_t& value) { return add(std::move(value)); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    json& object = *stack_.back();
    if (object.contains(name)) return false;
    member_ = &object[name];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <typename Value>
  json* place(Value&& value) {
    if (stack_.empty()) {
      root = json(std::forward<Value>(value));
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }

  template <typename Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  bool open(json::value_t type) {
    if (stack_.size() >= kMaxBackupDepth) return false;
    stack_.push_back(place(type));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;  // the open arrays and objects, innermost last
  json* member_ = nullptr;    // the object member whose key was read last
};

Error invalidBackup() { return Error(std::string(kInvalidBackup), ErrorKind::Invalid); }

}  // namespace

Result<backupPayload> decodeBackup(std::string_view bytes) {
  if (bytes.size() > kMaxBackupSize) return Fail(invalidBackup());
  try {
    boundedTreeBuilder builder;
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder)) return Fail(invalidBackup());
    backupPayload payload;
    if (!readRecord(builder.root, payload, kPayloadFields) || payload.Version != kBackupVersion)
      return Fail(invalidBackup());
    return payload;
  } catch (const std::exception&) {
    // The parser's own faults and a failed allocation alike: the document is not read.
    return Fail(invalidBackup());
  }
}

}  // namespace orvane::backup::internal
