#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "archive/entry_name.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/dir.h"

namespace orvane::archive {

Result<Format> ParseFormat(std::string_view text) {
  if (text == "zip") return Format::Zip;
  if (text == "tar.gz") return Format::TarGz;
  return Fail("unsupported archive format " + Quote(text), ErrorKind::Invalid);
}

std::string_view FormatName(Format format) { return format == Format::Zip ? "zip" : "tar.gz"; }

std::string_view ContentType(Format format) {
  return format == Format::Zip ? "application/zip" : "application/gzip";
}

std::string DownloadName(std::string_view project_name, Format format) {
  std::string name;
  while (!project_name.empty()) {
    size_t size = 0;
    char32_t r = utf8::DecodeRune(project_name, size);
    bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' ||
                r == '.' || r == '_';
    name += keep ? static_cast<char>(r) : '-';
    project_name.remove_prefix(size);
  }
  name += '.';
  name += FormatName(format);
  return name;
}

namespace internal {

// Files are copied through one buffer of this size; the library's output reaches the
// sink in blocks of kOutputBlock bytes.
constexpr size_t kCopyBuffer = size_t{64} * 1024;
constexpr int kOutputBlock = 64 * 1024;

// The gzip layer of a tar.gz, done here rather than by the library's gzip filter: once
// the sink has failed, the library must be stopped outright (see writeToSink), and a
// stopped library never ends a compressor of its own. This one ends with its owner.
class gzipStream {
 public:
  gzipStream() = default;
  gzipStream(const gzipStream&) = delete;
  gzipStream& operator=(const gzipStream&) = delete;
  ~gzipStream() {
    if (open_) deflateEnd(&z_);
  }

  // The default level, a gzip header and trailer (window bits 15, plus 16 for gzip).
  Status Open() {
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return Fail("archive: gzip: cannot start the compressor");
    }
    open_ = true;
    buffer_.reset(new unsigned char[kBuffer]);
    return {};
  }

  // Compresses bytes; every full buffer of compressed bytes goes to sink.
  Status Write(std::string_view bytes, const Sink& sink) { return run(bytes, Z_NO_FLUSH, sink); }
  // Ends the stream and gives sink the rest.
  Status Finish(const Sink& sink) { return run({}, Z_FINISH, sink); }

 private:
  static constexpr size_t kBuffer = size_t{64} * 1024;

  Status run(std::string_view bytes, int flush, const Sink& sink) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    while (true) {
      z_.next_out = buffer_.get();
      z_.avail_out = static_cast<uInt>(kBuffer);
      const int r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) return Fail("archive: gzip: compressor failed");
      const size_t have = kBuffer - z_.avail_out;
      if (have > 0) TRY(sink(std::string_view(reinterpret_cast<const char*>(buffer_.get()), have)));
      if (flush == Z_FINISH ? r == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return {};
    }
  }

  z_stream z_{};
  bool open_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
};

// The state behind the library's write callback: the caller's sink (through the gzip
// layer for a tar.gz) and the first error it gave. After an error not one more byte
// reaches the sink.
//
// A zip's callback still reports success to the library and drops the bytes: a failed
// callback leaves the library in a fatal state in which it no longer ends the zip's
// own compressor, which then leaks when the handle is freed. The writer's steps look at
// `error` instead. A tar has no compressor inside the library, so its callback fails
// at once and stops the library: otherwise closing the handle would pad the unfinished
// entry to its announced size, and for a large file that means compressing gigabytes of
// zeros for a client that has gone.
struct output {
  const Sink* sink = nullptr;
  gzipStream* gzip = nullptr;  // set for a tar.gz
  std::optional<Error> error;
  bool stopped = false;  // the archive failed elsewhere; nothing more goes out

  Status send(std::string_view bytes) { return gzip != nullptr ? gzip->Write(bytes, *sink) : (*sink)(bytes); }
};

la_ssize_t writeToSink(struct ::archive*, void* client, const void* buffer, size_t length) {
  auto* out = static_cast<output*>(client);
  const bool can_stop = out->gzip != nullptr;
  if (out->stopped || out->error.has_value()) return can_stop ? -1 : static_cast<la_ssize_t>(length);
  Status written = out->send(std::string_view(static_cast<const char*>(buffer), length));
  if (!written.has_value()) {
    out->error = std::move(written).error();
    if (can_stop) return -1;
  }
  return static_cast<la_ssize_t>(length);
}

struct archiveDeleter {
  void operator()(struct ::archive* a) const { archive_write_free(a); }
};
struct entryDeleter {
  void operator()(struct ::archive_entry* e) const { archive_entry_free(e); }
};
using archivePtr = std::unique_ptr<struct ::archive, archiveDeleter>;
using entryPtr = std::unique_ptr<struct ::archive_entry, entryDeleter>;

// One archive being written: the library handle and where its bytes go.
struct writer {
  gzipStream gzip;  // declared before the handle: freeing the handle may still write
  output out;       // likewise
  archivePtr a;
  Format format = Format::Zip;

  // The sink's error, if it failed.
  Status sinkStatus() const {
    if (out.error.has_value()) return Fail(*out.error);
    return {};
  }

  // The sink's error when it caused the failure, else the library's own text.
  Error failure() const {
    if (out.error.has_value()) return *out.error;
    const char* text = archive_error_string(a.get());
    return Error(std::string("archive: ") + (text != nullptr ? text : "unknown error"));
  }
};

Status openWriter(writer& w, Format format, const Sink& sink) {
  w.format = format;
  w.out.sink = &sink;
  if (format == Format::TarGz) {
    TRY(w.gzip.Open());
    w.out.gzip = &w.gzip;
  }
  w.a.reset(archive_write_new());
  if (!w.a) return Fail("archive: out of memory");
  struct ::archive* a = w.a.get();
  int r = ARCHIVE_OK;
  if (format == Format::Zip) {
    r = archive_write_set_format_zip(a);
    if (r == ARCHIVE_OK) r = archive_write_zip_set_compression_deflate(a);
    // Every name stored as UTF-8, and one beyond ASCII marked with the zip's UTF-8 flag,
    // whatever the process's locale or code page: without the flag an extractor reads
    // the bytes in a legacy code page of its own (CP437 in Windows' Explorer), and left
    // to the locale the writer sets it only under a UTF-8 locale, which a server
    // started as a service does not have.
    if (r == ARCHIVE_OK) r = archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
  } else {
    // ustar headers, with pax extended headers only where a name or size needs them.
    r = archive_write_set_format_pax_restricted(a);
  }
  if (r == ARCHIVE_OK) r = archive_write_set_bytes_per_block(a, kOutputBlock);
  // No padding after the last byte: a zip file ends where it ends, and so does a tar
  // after its end-of-archive blocks.
  if (r == ARCHIVE_OK) r = archive_write_set_bytes_in_last_block(a, 1);
  if (r == ARCHIVE_OK) r = archive_write_open2(a, &w.out, nullptr, writeToSink, nullptr, nullptr);
  if (r != ARCHIVE_OK) return Fail(w.failure());
  return {};
}

Status closeWriter(writer& w) {
  if (archive_write_close(w.a.get()) != ARCHIVE_OK) return Fail(w.failure());
  if (w.out.gzip != nullptr) {
    if (Status finished = w.gzip.Finish(*w.out.sink); !finished.has_value()) {
      w.out.error = finished.error();
      return finished;
    }
  }
  return {};
}

// A header for the entry, from the status of the file as it is being archived.
entryPtr makeEntry(Format format, const std::string& name, const fs::FileInfo& st) {
  entryPtr e(archive_entry_new());
  if (!e) return e;
  // Names are UTF-8 (the file layer gives them so on every platform); each format
  // takes them as entry_name.h says.
  if (format == Format::Zip) {
    setZipEntryName(e.get(), name);
  } else {
    setTarEntryName(e.get(), name);
  }
  archive_entry_set_filetype(e.get(), st.is_dir ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(e.get(), st.mode & 07777);
  archive_entry_set_size(e.get(), st.is_dir ? 0 : st.size);
  archive_entry_set_mtime(e.get(), st.modified.unix_seconds, st.modified.nanos);
  archive_entry_set_uid(e.get(), st.uid);
  archive_entry_set_gid(e.get(), st.gid);
  return e;
}

Status writeHeader(writer& w, const entryPtr& e) {
  if (!e) return Fail("archive: out of memory");
  if (archive_write_header(w.a.get(), e.get()) < ARCHIVE_WARN) return Fail(w.failure());
  return w.sinkStatus();
}

// Adds a regular file: header from the opened file's own status, then exactly that many
// bytes through a fixed buffer. A file that ends early would leave the entry padded
// with bytes it never had, so that is an error.
Status copyFile(writer& w, const fs::Dir& dir, const std::string& name, const std::string& entry_name,
                const std::string& shown) {
  fs::File file = TRY(dir.OpenFile(name, shown));
  const fs::FileInfo st = TRY(file.Info(shown));
  // Replaced by something else since it was listed: leave it out, as the walk would have.
  if (!st.is_regular) return {};
  TRY(writeHeader(w, makeEntry(w.format, entry_name, st)));

  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  int64_t left = st.size;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, kCopyBuffer));
    const size_t n = TRY(file.Read(buffer.get(), want, shown));
    if (n == 0) return Fail("read " + shown + ": file shrank while it was archived", ErrorKind::Io);
    if (archive_write_data(w.a.get(), buffer.get(), n) < 0) return Fail(w.failure());
    TRY(w.sinkStatus());
    left -= static_cast<int64_t>(n);
  }
  if (archive_write_finish_entry(w.a.get()) < ARCHIVE_WARN) return Fail(w.failure());
  return w.sinkStatus();
}

struct walkState {
  const Context* ctx;
  writer* w;
  const std::unordered_set<std::string>* skipped;
};

bool skippedDirectory(const walkState& s, const std::string& name) {
  return s.skipped->contains(name) || HasPrefix(name, ".cache");
}

// Extractors that take a backslash for a separator (as those on Windows do) would write
// the file "..\..\evil.bat" outside their target folder; a zip leaves such names out,
// a folder with everything below it. In a tar, "/" is the only separator.
bool unsafeEntryName(const walkState& s, const std::string& name) {
  return s.w->format == Format::Zip && name.find('\\') != std::string::npos;
}

// The entries of the open directory (shown as dir_path, named prefix in the archive),
// each directory's entry before its contents.
Status walk(const walkState& s, const fs::Dir& dir, const std::string& dir_path, const std::string& prefix) {
  std::vector<std::string> names = TRY(dir.Names(dir_path));
  for (const std::string& name : names) {
    TRY(s.ctx->Err());
    std::string shown = dir_path;
    shown += path::kSeparator;
    shown += name;
    std::string entry_name = prefix;
    entry_name += '/';
    entry_name += name;
    if (unsafeEntryName(s, name)) continue;
    const fs::FileInfo st = TRY(dir.Entry(name, shown));
    if (fs::Dir::IsLink(st)) continue;
    if (st.is_dir) {
      if (skippedDirectory(s, name)) continue;
      fs::Dir sub = TRY(dir.OpenDir(name, shown));
      const fs::FileInfo opened = TRY(sub.Info(shown));
      // A zip names a directory entry with a trailing "/"; a tar marks it by its type.
      std::string dir_entry = s.w->format == Format::Zip ? entry_name + "/" : entry_name;
      TRY(writeHeader(*s.w, makeEntry(s.w->format, dir_entry, opened)));
      TRY(walk(s, sub, shown, entry_name));
    } else if (st.is_regular) {
      TRY(copyFile(*s.w, dir, name, entry_name, shown));
    }
    // Symbolic links, sockets, FIFOs and devices: no entry.
  }
  return {};
}

}  // namespace internal

Status Write(const Context& ctx, const std::string& project_dir, Format format,
             const std::vector<std::string>& ignore_dirs, const Sink& sink) {
  using namespace internal;
  auto resolved = fs::RealPath(project_dir);
  if (!resolved.has_value()) return FailWrap("resolve project directory", std::move(resolved).error());
  auto root = fs::Dir::Open(*resolved);
  if (!root.has_value()) return FailWrap("resolve project directory", std::move(root).error());

  std::unordered_set<std::string> skipped(ignore_dirs.begin(), ignore_dirs.end());
  skipped.insert(".git");

  writer w;
  TRY(openWriter(w, format, sink));
  walkState state{&ctx, &w, &skipped};
  // The top folder cannot be left out: in a zip, a backslash in its name becomes "_".
  std::string top = path::Base(*resolved);
  if (format == Format::Zip) std::replace(top.begin(), top.end(), '\\', '_');
  if (Status walked = walk(state, *root, *resolved, top); !walked.has_value()) {
    // Freeing the handle closes the archive and writes its end; that end must not
    // reach the caller, who must see a broken archive, not a complete-looking one.
    w.out.stopped = true;
    return walked;
  }
  Status closed = closeWriter(w);
  // A sink failure is the failure, whatever the library made of it.
  if (w.out.error.has_value()) return Fail(*w.out.error);
  return closed;
}

}  // namespace orvane::archive
