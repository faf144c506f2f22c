// What the serve command's tests share: a free loopback port and a configuration that
// serves a one-project workspace on it.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "platform/fs.h"
#include "temp_dir.h"

namespace orvane::cli {

// A loopback socket bound to a free port; closed again unless kept listening.
class PortHolder {
 public:
  PortHolder() : acceptor_(io_) {
    boost::system::error_code ec;
    acceptor_.open(boost::asio::ip::tcp::v4(), ec);
    acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0}, ec);
    port_ = acceptor_.local_endpoint(ec).port();
  }
  void Listen() {
    boost::system::error_code ec;
    acceptor_.listen(1, ec);
  }
  void Release() {
    boost::system::error_code ec;
    acceptor_.close(ec);
  }
  int Port() const { return port_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
};

class ServeCommandTest : public ::testing::Test {
 protected:
  // Single-quoted in the YAML, so that a Windows path's backslashes stay as they are.
  std::string WriteConfig(int port) {
    tmp_.WriteFile("workspace/api/go.mod", "module api\n");
    return tmp_.WriteFile("config.yaml", "server:\n  listen: \"127.0.0.1:" + std::to_string(port) +
                                             "\"\ndatabase:\n  path: '" + tmp_.Path("orvane.db") +
                                             "'\nroots:\n  - name: work\n    path: '" +
                                             tmp_.Path("workspace") + "'\n");
  }
  std::string Read(const std::string& name) { return fs::ReadFile(tmp_.Path(name)).value_or(""); }

  orvane::testing::TempDir tmp_;
};

}  // namespace orvane::cli
