// A relay between a client and the PostgreSQL cluster that records the client's round trips:
// every message after which the client waits for the server's answer, that is every simple
// query and every sync of the extended protocol. Tests connect through it (a DSN with the
// relay's port) to see what a call costs on the wire, not only what it does.
//
//   PgRelay relay(server->host, server->port);
//   ... connect through a DSN whose Port is relay.port(), then relay.Clear() ...
//   session->OpenCursor("select c from t");
//   EXPECT_EQ(relay.RoundTrips(), (std::vector<std::string>{...}));
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pdremo::odbc::testing {

class PgRelay {
 public:
  // Listens on 127.0.0.1 at a free port and relays every connection to host:port. Throws
  // Error when it cannot listen.
  PgRelay(std::string host, std::string port);
  ~PgRelay();
  PgRelay(const PgRelay&) = delete;
  PgRelay& operator=(const PgRelay&) = delete;

  const std::string& port() const { return port_; }

  // The round trips since the last Clear, in order, once each has been answered: a simple
  // query as its text, a sync as the text of the statement parsed before it ("<sync>" when
  // none was). Cursor names of psqlODBC ("SQL_CUR" and an address) read "SQL_CUR".
  std::vector<std::string> RoundTrips() const;
  void Clear();

 private:
  void Accept();
  void Relay(int client, int server);
  void Record(std::string text);

  std::string host_;
  std::string upstream_port_;
  std::string port_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> round_trips_;
  std::vector<std::thread> relays_;  // guarded by mutex_
  std::thread acceptor_;             // last: it starts once everything it uses is there
};

}  // namespace pdremo::odbc::testing
