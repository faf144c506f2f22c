// The pool of SQLite connections behind a Store, and the helpers every statement
// runs through.
//
// Concurrency: web requests, background action tasks and overlapping rescans write
// at the same time. Each operation borrows its own connection (one connection is
// never used by two threads at once), the database runs in WAL mode so readers never
// wait for a writer, every multi-statement write opens its transaction with
// BEGIN IMMEDIATE (so a writer never has to upgrade a read lock, the one case in which
// SQLite reports "database is locked" without waiting), and a writer that finds the
// write lock taken waits for it in a busy handler for up to kBusyWait, or until its
// caller's context ends.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace orvane::storage {

// How long a writer waits for another writer's lock before giving up. A rescan of tens
// of thousands of projects holds the lock for a few seconds at most.
inline constexpr std::chrono::seconds kBusyWait{60};
// Connections kept open between operations; more are opened when needed and closed
// again when returned beyond this number.
inline constexpr size_t kMaxIdleConnections = 4;

// A byte string bound with storage class BLOB.
struct Blob {
  std::string_view bytes;
};

// Binds one statement parameter: text, integers, booleans as 1 or 0, NULL for nullptr
// and for an empty optional, Blob as a byte string. Text is always copied into the
// statement, so temporaries may be passed.
inline void BindValue(SQLite::Statement& stmt, int index, std::string_view text) {
  stmt.bind(index, std::string(text));
}
inline void BindValue(SQLite::Statement& stmt, int index, const std::string& text) { stmt.bind(index, text); }
inline void BindValue(SQLite::Statement& stmt, int index, const char* text) { stmt.bind(index, text); }
inline void BindValue(SQLite::Statement& stmt, int index, int64_t value) { stmt.bind(index, value); }
inline void BindValue(SQLite::Statement& stmt, int index, int value) { stmt.bind(index, value); }
inline void BindValue(SQLite::Statement& stmt, int index, bool value) { stmt.bind(index, value ? 1 : 0); }
inline void BindValue(SQLite::Statement& stmt, int index, std::nullptr_t) { stmt.bind(index); }
inline void BindValue(SQLite::Statement& stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    stmt.bind(index, *text);
  } else {
    stmt.bind(index);
  }
}
inline void BindValue(SQLite::Statement& stmt, int index, const std::optional<int64_t>& value) {
  if (value) {
    stmt.bind(index, *value);
  } else {
    stmt.bind(index);
  }
}
inline void BindValue(SQLite::Statement& stmt, int index, Blob blob) {
  stmt.bind(index, blob.bytes.data(), static_cast<int>(blob.bytes.size()));
}

// Binds args to the parameters 1, 2, ... in order.
template <typename... Args>
void BindAll(SQLite::Statement& stmt, const Args&... args) {
  int index = 1;
  (BindValue(stmt, index++, args), ...);
}

// The Error for a failure reported by SQLite: the database's own message text
// ("UNIQUE constraint failed: collections.name"); kind Conflict for constraint
// violations.
Error SqliteError(const SQLite::Exception& e);

// One open connection, used by one operation at a time.
class Connection {
 public:
  // Opens the file and installs the busy handler; the file itself is not read yet.
  // Fails with SQLite's message.
  [[nodiscard]] static Result<std::unique_ptr<Connection>> Open(const std::string& path);

  // Sets the per-connection options (synchronous mode, temporary tables in memory).
  // These read the file, so the first connection runs this only after the schema
  // has been created.
  [[nodiscard]] Status Configure();

  SQLite::Database& db() { return db_; }

  // Runs f (which prepares, binds and steps statements on db()) and turns any
  // exception it throws into an Error: SQLite's message text, or the context's own
  // error when a lock wait was given up because the context ended.
  template <typename F>
  [[nodiscard]] auto Run(F&& f) -> std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Status,
                                                      Result<std::invoke_result_t<F&>>> {
    using R = std::invoke_result_t<F&>;
    using Out = std::conditional_t<std::is_void_v<R>, Status, Result<R>>;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        return Out{};
      } else {
        return Out{f()};
      }
    } catch (const SQLite::Exception& e) {
      return Out{std::unexpect, TranslateError(e)};
    } catch (const std::exception& e) {
      return Out{std::unexpect, Error(e.what())};
    }
  }

  // Runs one statement that returns no rows, with its parameters bound in order.
  template <typename... Args>
  [[nodiscard]] Result<int> Exec(const char* sql, const Args&... args) {
    return Run([&] {
      SQLite::Statement stmt(db_, sql);
      BindAll(stmt, args...);
      return stmt.exec();
    });
  }

  // The context of the operation that holds this connection (read by the busy
  // handler).
  void SetContext(const Context& ctx) { ctx_ = ctx; }

 private:
  explicit Connection(SQLite::Database db) : db_(std::move(db)) {}

  static int BusyHandler(void* self, int attempts);
  Error TranslateError(const SQLite::Exception& e) const;

  SQLite::Database db_;
  Context ctx_ = Context::Background();
  std::chrono::steady_clock::time_point wait_started_{};
};

class ConnectionPool {
 public:
  // Opens the first connection to path, not yet configured (see Connection::Configure);
  // later connections are configured when they are opened.
  [[nodiscard]] static Result<std::shared_ptr<ConnectionPool>> Open(const std::string& path);

  // A borrowed connection, given back to the pool when the lease ends.
  class Lease {
   public:
    Lease(ConnectionPool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    ~Lease() {
      if (conn_ != nullptr) pool_->Release(std::move(conn_));
    }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  // Borrows a connection for an operation running under ctx. Fails with the
  // context's error when it has ended, "database is closed" after Close, or
  // SQLite's message when a new connection cannot be opened.
  [[nodiscard]] Result<Lease> Acquire(const Context& ctx);

  // Closes the idle connections and refuses further leases; connections still lent
  // out are closed when they come back.
  void Close();

 private:
  explicit ConnectionPool(std::string path) : path_(std::move(path)) {}
  void Release(std::unique_ptr<Connection> conn);

  const std::string path_;
  std::mutex mu_;  // guards idle_ and closed_
  std::vector<std::unique_ptr<Connection>> idle_;
  bool closed_ = false;
};

// A write transaction opened with BEGIN IMMEDIATE; rolled back when it ends without a
// successful Commit, so a failed multi-statement write leaves the database as it was.
class WriteTransaction {
 public:
  // Fails with SQLite's message (or the context's error) when the write lock cannot
  // be had.
  [[nodiscard]] static Result<WriteTransaction> Begin(Connection& conn);
  WriteTransaction(WriteTransaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  ~WriteTransaction();

  [[nodiscard]] Status Commit();

 private:
  explicit WriteTransaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// A read transaction: the statements run inside it all see the database as it was
// when the first of them started, so a listing made of two queries never mixes two
// states of the catalogue. Ended when the object goes away.
class ReadSnapshot {
 public:
  [[nodiscard]] static Result<ReadSnapshot> Begin(Connection& conn);
  ReadSnapshot(ReadSnapshot&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ~ReadSnapshot();

 private:
  explicit ReadSnapshot(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace orvane::storage
