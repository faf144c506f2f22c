/*
 * Cuts a multipart body into parts at the boundary that the content type names, then sorts the
 * parts into plain fields and files. ParseMultipart moves one position forward through the body,
 * from delimiter to delimiter, and reads each part's headers to decide where its data goes. The
 * same parameter reader serves the boundary and the part's name and filename. Oversized fields
 * fail the whole form, while an oversized file is only cut short.
 */
#include "http/multipart.h"

#include "base/strings.h"

namespace orvane::http {

namespace {

Error malformed() { return Error("multipart: malformed body", ErrorKind::Parse); }

// The value of `name=` in a header's parameters ("form-data; name=\"x\"; filename=...").
// Quoted values may hold escaped quotes; unquoted ones end at ";".
std::string parameter(std::string_view header, std::string_view name) {
  size_t at = 0;
  // Starting at the first ";" skips the leading value, such as "form-data".
  while ((at = header.find(';', at)) != std::string_view::npos) {
    ++at;
    std::string_view rest = TrimSpace(header.substr(at));
    // Only the header's side is lowered, so name must be given in lower case. The "=" has to
    // follow directly: "name" doesn't match "names=x".
    if (!AsciiLower(rest.substr(0, name.size())).starts_with(name) || rest.size() <= name.size() ||
        rest[name.size()] != '=') {
      continue;
    }
    rest.remove_prefix(name.size() + 1);
    std::string value;
    if (rest.starts_with('"')) {
      for (size_t i = 1; i < rest.size(); ++i) {
        // A backslash gives the next character literally, so \" adds a quote instead of ending the
        // value.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
          value.push_back(rest[++i]);
        } else if (rest[i] == '"') {
          return value;
        } else {
          value.push_back(rest[i]);
        }
      }
      return value;
    }
    return std::string(TrimSpace(rest.substr(0, rest.find(';'))));
  }
  return {};
}

}  // namespace

std::string MultipartBoundary(std::string_view content_type) {
  std::string_view media = TrimSpace(content_type.substr(0, content_type.find(';')));
  if (AsciiLower(media) != "multipart/form-data") return {};
  return parameter(content_type, "boundary");
}

Result<MultipartForm> ParseMultipart(std::string_view content_type, std::string_view body,
                                     const MultipartLimits& limits) {
  std::string boundary = MultipartBoundary(content_type);
  // Covers both another media type and a missing boundary, since each gives "".
  if (boundary.empty()) return Fail("request Content-Type isn't multipart/form-data", ErrorKind::Parse);
  if (body.size() > limits.max_body_bytes) return Fail("multipart: message too large", ErrorKind::TooLarge);

  const std::string first = "--" + boundary;
  // The line break before a later boundary belongs to the delimiter, so it never ends up in a
  // part's data. The first boundary opens the body and has none.
  const std::string delimiter = "\r\n--" + boundary;
  if (!body.starts_with(first)) return Fail(malformed());
  size_t pos = first.size();
  MultipartForm form;
  size_t field_bytes = 0;
  // At the top of each round pos is just past a boundary: "--" there ends the form, a line break
  // starts another part.
  for (;;) {
    std::string_view after = body.substr(pos);
    if (after.starts_with("--")) return form;  // the closing delimiter
    if (!after.starts_with("\r\n")) return Fail(malformed());
    pos += 2;
    size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) return Fail(malformed());
    std::string_view head = body.substr(pos, head_end - pos);
    size_t data_start = head_end + 4;
    // The search starts right at the data, so a part with empty data is found too, with data_end
    // equal to data_start.
    size_t data_end = body.find(delimiter, data_start);
    if (data_end == std::string_view::npos) return Fail(malformed());
    std::string_view data = body.substr(data_start, data_end - data_start);
    pos = data_end + delimiter.size();

    std::string disposition, type;
    while (!head.empty()) {
      size_t end = head.find("\r\n");
      std::string_view line = head.substr(0, end);
      // The last header line has no line break, because head stops before the blank line; emptying
      // head ends the loop.
      head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return Fail(malformed());
      std::string name = AsciiLower(TrimSpace(line.substr(0, colon)));
      std::string_view value = TrimSpace(line.substr(colon + 1));
      if (name == "content-disposition") disposition = std::string(value);
      if (name == "content-type") type = std::string(value);
    }
    if (!AsciiLower(disposition).starts_with("form-data")) return Fail(malformed());
    std::string field = parameter(disposition, "name");
    // The parameter's presence decides, not its value: filename="" still gives an entry in files.
    bool is_file = disposition.find("filename=") != std::string::npos;
    if (is_file) {
      UploadedFile file;
      file.field = field;
      file.filename = parameter(disposition, "filename");
      file.content_type = type;
      // With a limit of 10, a file of 12 bytes keeps the first 10 and is marked; one of exactly 10
      // is not.
      file.truncated = data.size() > limits.max_file_bytes;
      file.data = std::string(data.substr(0, limits.max_file_bytes));
      form.files.push_back(std::move(file));
      continue;
    }
    // Summed over the plain fields' data, without names or files: with a limit of 10, fields of 6
    // and 5 bytes fail at the second.
    field_bytes += data.size();
    if (field_bytes > limits.max_field_bytes)
      return Fail("multipart: message too large", ErrorKind::TooLarge);
    form.fields.Add(std::move(field), std::string(data));
  }
}

}  // namespace orvane::http
