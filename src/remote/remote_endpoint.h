// Remote endpoints: how a user names a Halvex server that is already
// running somewhere (an address, optionally a database, a password and a key
// file), the halvex:// connection string that carries those settings, the
// reachability probe and the JSON forms in which endpoints are listed.
//
// Nothing here logs into anything: the probe opens a TCP connection, sends
// nothing and closes it. The password is kept for clients but never written
// out; listings show only whether one is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* kDefaultRemoteUrl = "127.0.0.1:7475";
inline constexpr std::uint16_t kDefaultRemotePort = 7475;

struct RemoteEndpoint {
  std::string name = "remote-1";  // label shown in listings
  std::string url;                // HOST:PORT, HOST, or [IPv6]:PORT; empty until set
  std::uint16_t port = kDefaultRemotePort;  // used when the url carries no port
  std::string password;           // only its presence is ever shown
  std::string key_file;           // path of a key file
  std::string database;           // database name, empty for the server's current one
  bool probed = false;            // a probe was attempted
  bool reachable = false;         // the probe connected
};

// The address a url names: the host (without IPv6 brackets) and the port,
// which is the url's own when it has one, else `fallback_port`.
struct RemoteAddress {
  std::string host;
  std::uint16_t port = 0;
};

// Splits `url` into host and port. False for an empty host or a url port
// that is not a decimal number from 1 to 65535; `out` is then unspecified.
bool split_address(const std::string& url, std::uint16_t fallback_port, RemoteAddress& out);

// The address of `endpoint`: split_address of its url with its port as the
// fallback, where an empty url means host 127.0.0.1.
bool endpoint_address(const RemoteEndpoint& endpoint, RemoteAddress& out);

// Parses a connection string such as
//   halvex://user:p%40ss@db.example:7475/my%20db?key=/etc/halvex.key
// into `endpoint`: surrounding white space and any "SCHEME://" are dropped;
// the user information before the last "@" gives the password (the part
// after its first ":", percent-decoded); HOST:PORT gives url and port; an
// optional "/DATABASE" gives the database (percent-decoded); the query
// parameter "key", or else "key_file", gives the key file. Fields the string
// does not carry keep their values. Returns false, changing nothing, for an
// empty string, an empty host or a port that is not 1–65535.
bool parse_connection(RemoteEndpoint& endpoint, const std::string& text);

// "halvex://HOST:PORT/DATABASE", the database percent-encoded (ASCII
// letters, digits and "-._~" stay). The password is never part of it.
std::string connection_string(const RemoteEndpoint& endpoint);

// Tries a TCP connection to every address endpoint_address resolves to, with
// 400 ms timeouts, until one succeeds; sets `probed` and `reachable`. Sends
// nothing and never throws: any failure leaves `reachable` false.
void probe(RemoteEndpoint& endpoint);

// One compact JSON object: name, url, port, database, connection, uri,
// key_file, password_set, probed, reachable, in this order. Port,
// connection and uri all name the address a probe would use.
std::string endpoint_json(const RemoteEndpoint& endpoint);

// {"remotes":[endpoint_json, ...],"note":"..."}.
std::string remotes_json(const std::vector<RemoteEndpoint>& endpoints);

// The fixed document about a hosted offering (there is none) that the cloud
// command prints and the connection catalogue lists.
std::string hosted_offering_json();

}  // namespace orvane
