#include "platform/odbc/testing/pg_relay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <regex>

#include "platform/base/error.h"

namespace pdremo::odbc::testing {

namespace {

// Bounds how long a thread can go without checking stop_, and so how long the destructor waits for
// each loop to end.
constexpr int kPollMs = 50;

// Big-endian, the protocol's byte order; the caller ensures four bytes exist at `at`.
std::uint32_t ReadInt32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// send may write only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. False on error or a zero-byte send.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Tries each address getaddrinfo returns until one connects; -1 when name lookup fails or none
// connects.
int ConnectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Reads the client's side of the protocol: untyped packets (SSL and GSS requests, then the
// startup packet), then typed messages, each a type byte and a length that counts itself.
class ClientStream {
 public:
  // Takes the next bytes; calls `round_trip` with the text of every round trip they complete.
  template <typename Fn>
  void Take(const char* data, std::size_t size, Fn&& round_trip) {
    pending_.append(data, size);
    for (;;) {
      // An untyped packet starts with its 4-byte length; a typed message starts with a type byte
      // and then the 4-byte length.
      const std::size_t head = typed_ ? 5 : 4;
      if (pending_.size() < head) return;
      const std::size_t length = ReadInt32(pending_, typed_ ? 1 : 0);
      // The length counts itself but not the type byte: a 'Q' with length 12 takes 13 bytes.
      const std::size_t total = typed_ ? 1 + length : length;
      // Waits for more bytes until the whole message is buffered; a length under 4 cannot count
      // itself, so nothing is consumed then.
      if (length < 4 || pending_.size() < total) return;
      if (!typed_) {
        // The code after the length tells a request from the startup packet; a packet too short to
        // hold one reads as 0.
        const std::uint32_t code = total >= 8 ? ReadInt32(pending_, 4) : 0;
        constexpr std::uint32_t kSslRequest = 80877103, kGssRequest = 80877104;
        // After an SSL or GSS request the client sends another untyped packet; the first other
        // packet is the startup packet, and only typed messages follow it.
        typed_ = code != kSslRequest && code != kGssRequest;
      } else {
        const char type = pending_[0];
        const std::string body = pending_.substr(5, total - 5);
        if (type == 'Q') {
          // A simple query is a round trip of its own; its body is the NUL-terminated statement
          // text.
          round_trip(body.substr(0, body.find('\0')));
        } else if (type == 'P') {
          // A Parse body is the statement name and then the query, each NUL-terminated, so the
          // name is skipped.
          const std::size_t query = body.find('\0') + 1;
          parsed_ = body.substr(query, body.find('\0', query) - query);
        } else if (type == 'S') {
          // A Sync is where the client waits for the server; it is recorded as the latest parsed
          // text, and the parse is forgotten so a later bare sync reads "<sync>".
          round_trip(parsed_.empty() ? std::string("<sync>") : parsed_);
          parsed_.clear();
        }
      }
      // One recv can carry several messages, so the loop goes on with what remains.
      pending_.erase(0, total);
    }
  }

 private:
  std::string pending_;
  bool typed_ = false;
  std::string parsed_;  // the statement of the latest Parse since the latest sync
};

}  // namespace

PgRelay::PgRelay(std::string host, std::string port)
    : host_(std::move(host)), upstream_port_(std::move(port)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed here.
    if (listener_ >= 0) close(listener_);
    throw Error("the relay cannot listen on 127.0.0.1");
  }
  port_ = std::to_string(ntohs(address.sin_port));
  acceptor_ = std::thread([this] { Accept(); });
}

PgRelay::~PgRelay() {
  // Set first so the acceptor and every relay loop leave within kPollMs.
  stop_ = true;
  // Joining the acceptor before taking relays_ ensures that no relay thread is added after the
  // swap.
  acceptor_.join();
  close(listener_);
  std::vector<std::thread> relays;
  {
    std::lock_guard lock(mutex_);
    relays.swap(relays_);
  }
  for (std::thread& relay : relays) relay.join();
}

std::vector<std::string> PgRelay::RoundTrips() const {
  std::lock_guard lock(mutex_);
  return round_trips_;
}

void PgRelay::Clear() {
  std::lock_guard lock(mutex_);
  round_trips_.clear();
}

void PgRelay::Record(std::string text) {
  // Strips the generated hex suffix so texts compare across runs: "SQL_CUR0x55d1" reads "SQL_CUR",
  // "_PLAN0x1f" reads "_PLAN".
  static const std::regex kGenerated("(SQL_CUR|_PLAN)0x[0-9a-f]+");
  std::lock_guard lock(mutex_);
  round_trips_.push_back(std::regex_replace(text, kGenerated, "$1"));
}

void PgRelay::Accept() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    // A timeout or an interrupted poll only leads back to the stop_ check.
    if (poll(&waiting, 1, kPollMs) <= 0) continue;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    int server = ConnectTo(host_, upstream_port_);
    if (server < 0) {
      close(client);
      continue;
    }
    // Locked because the destructor swaps relays_ out under the same mutex.
    std::lock_guard lock(mutex_);
    relays_.emplace_back([this, client, server] { Relay(client, server); });
  }
}

void PgRelay::Relay(int client, int server) {
  ClientStream stream;
  char buffer[1 << 16];
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!stop_) {
    if (poll(ends, 2, kPollMs) <= 0) continue;
    // Nonzero revents includes hang-up and error; recv then returns 0 or -1 and the loop ends.
    if (ends[0].revents != 0) {
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      // Recorded before forwarding, so a round trip is in the log before the server can answer it.
      stream.Take(buffer, static_cast<std::size_t>(got),
                  [&](std::string text) { Record(std::move(text)); });
      if (!SendAll(server, buffer, static_cast<std::size_t>(got))) break;
    }
    if (ends[1].revents != 0) {
      ssize_t got = recv(server, buffer, sizeof buffer, 0);
      // Either side closing or failing ends both directions; both sockets are closed below.
      if (got <= 0 || !SendAll(client, buffer, static_cast<std::size_t>(got))) break;
    }
  }
  close(client);
  close(server);
}

}  // namespace pdremo::odbc::testing
