#include "storage/connection_pool.h"

#include <algorithm>
#include <thread>

#include "base/strings.h"

namespace orvane::storage {

namespace {

// SQLite reads a file name that begins with "file:" as a URI (Debian builds it that
// way); a relative path of that form is made explicit so it always names a file.
std::string LiteralFileName(const std::string& path) {
  if (HasPrefix(path, "file:")) return "./" + path;
  return path;
}

}  // namespace

Error SqliteError(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  return Error(e.what(), code == SQLITE_CONSTRAINT ? ErrorKind::Conflict : ErrorKind::Generic);
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& path) {
  try {
    SQLite::Database db(LiteralFileName(path),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    std::unique_ptr<Connection> conn(new Connection(std::move(db)));
    sqlite3_busy_handler(conn->db_.getHandle(), &Connection::BusyHandler, conn.get());
    return conn;
  } catch (const SQLite::Exception& e) {
    return Fail(SqliteError(e));
  }
}

Status Connection::Configure() {
  return Run([&] {
    // In WAL mode NORMAL loses no committed data when the program crashes, only
    // possibly the last commits on a power failure, and spares an fsync per commit.
    db_.exec("PRAGMA synchronous = NORMAL");
    // The upsert keeps the ids of a batch in a temporary table.
    db_.exec("PRAGMA temp_store = MEMORY");
  });
}

int Connection::BusyHandler(void* self, int attempts) {
  auto* conn = static_cast<Connection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) conn->wait_started_ = now;
  if (conn->ctx_.Done()) return 0;
  if (now - conn->wait_started_ >= kBusyWait) return 0;
  // Short sleeps first: most writes hold the lock for a millisecond or two.
  static constexpr int kSleepsMs[] = {1, 1, 2, 2, 5, 5, 10, 10, 20, 20, 25};
  const int ms = kSleepsMs[std::min<size_t>(static_cast<size_t>(attempts), std::size(kSleepsMs) - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 1;
}

Error Connection::TranslateError(const SQLite::Exception& e) const {
  if ((e.getErrorCode() & 0xff) == SQLITE_BUSY) {
    if (auto err = ctx_.Err(); !err) return err.error();
  }
  return SqliteError(e);
}

Result<std::shared_ptr<ConnectionPool>> ConnectionPool::Open(const std::string& path) {
  auto conn = TRY(Connection::Open(path));
  std::shared_ptr<ConnectionPool> pool(new ConnectionPool(path));
  pool->idle_.push_back(std::move(conn));
  return pool;
}

Result<ConnectionPool::Lease> ConnectionPool::Acquire(const Context& ctx) {
  TRY(ctx.Err());
  std::unique_ptr<Connection> conn;
  {
    std::lock_guard lock(mu_);
    if (closed_) return Fail("database is closed");
    if (!idle_.empty()) {
      conn = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (conn == nullptr) {
    conn = TRY(Connection::Open(path_));
    TRY(conn->Configure());
  }
  conn->SetContext(ctx);
  return Lease(this, std::move(conn));
}

void ConnectionPool::Release(std::unique_ptr<Connection> conn) {
  // The context may hold a deadline or cancel state of a finished request; drop it.
  conn->SetContext(Context::Background());
  std::unique_ptr<Connection> surplus;
  {
    std::lock_guard lock(mu_);
    if (closed_ || idle_.size() >= kMaxIdleConnections) {
      surplus = std::move(conn);
    } else {
      idle_.push_back(std::move(conn));
    }
  }
  // surplus closes here, outside the lock.
}

void ConnectionPool::Close() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    closing.swap(idle_);
  }
}

Result<WriteTransaction> WriteTransaction::Begin(Connection& conn) {
  TRY(conn.Exec("BEGIN IMMEDIATE"));
  return WriteTransaction(&conn);
}

WriteTransaction::~WriteTransaction() {
  if (conn_ != nullptr) conn_->db().tryExec("ROLLBACK");
}

Status WriteTransaction::Commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  auto done = conn->Exec("COMMIT");
  if (!done) {
    // A failed COMMIT may leave the transaction open; end it so the connection goes
    // back to the pool clean.
    conn->db().tryExec("ROLLBACK");
    return Fail(done.error());
  }
  return Ok();
}

Result<ReadSnapshot> ReadSnapshot::Begin(Connection& conn) {
  TRY(conn.Exec("BEGIN"));
  return ReadSnapshot(&conn);
}

ReadSnapshot::~ReadSnapshot() {
  if (conn_ != nullptr) conn_->db().tryExec("ROLLBACK");
}

}  // namespace orvane::storage
