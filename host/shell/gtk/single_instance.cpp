/*
 * Keeps one running instance per runtime directory. claim() holds an exclusive flock on
 * instance.lock while it either connects to a same-user process on instance.sock and sends its
 * arguments and working directory as a JSON object, or binds a new listening socket, so two
 * launches cannot both bind. SingleInstance takes that listening fd and listen() serves it with a
 * GSocketService; each same-user connection is read until the sender shuts down writing, parsed,
 * acknowledged with "ok\n" and passed to the callback. The destructor stops the service and
 * unlinks the socket file.
 */
#include "shell/gtk/single_instance.hpp"

#include <gio/gio.h>

#include <boost/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vanoku::shell {
namespace json = boost::json;
namespace {

// A message over 1 MiB is still read and parsed, then dropped without acknowledgement or callback.
constexpr size_t max_message = 1 << 20;

std::string socket_path(const std::string& dir) { return dir + "/instance.sock"; }

// Creates the directory with mode 0700 when missing; an existing one keeps its mode and only its
// owner is checked.
bool make_private_dir(const std::string& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return false;
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

// A connected socket to the running instance, or -1.
int connect_to(const std::string& path) {
  sockaddr_un addr{};
  // The path plus its terminating NUL must fit in sun_path.
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Only hand arguments to a process of the same user.
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the peer's credentials, and a process of another user is refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Continues after partial writes and retries on EINTR; a write of zero bytes counts as failure.
bool write_all(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left) {
    auto n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// One per accepted connection, holding a reference to the connection and the buffer it fills;
// on_read frees it in every outcome.
struct Connection {
  SingleInstance* owner;
  GSocketConnection* connection;
  GOutputStream* buffer;
};

// Items of args that are not strings are skipped and a missing cwd is empty, so
// {"args":["a",1,"b"]} gives args a and b. Parse failures, non-objects and oversize text get no
// acknowledgement.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  GError* error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  if (!error) {
    auto* mem = G_MEMORY_OUTPUT_STREAM(c->buffer);
    std::string_view text(static_cast<const char*>(g_memory_output_stream_get_data(mem)),
                          g_memory_output_stream_get_data_size(mem));
    json::error_code ec;
    auto v = json::parse(text, ec);
    const json::object* o = ec ? nullptr : v.if_object();
    if (o && text.size() <= max_message) {
      std::vector<std::string> args;
      if (auto* a = o->if_contains("args"); a && a->is_array())
        for (const auto& item : a->get_array())
          if (item.is_string()) args.emplace_back(item.get_string());
      std::string cwd;
      if (auto* w = o->if_contains("cwd"); w && w->is_string()) cwd = std::string(w->get_string());
      // Acknowledge before running the callback, so the new launch can end at once.
      GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection));
      // Write errors are ignored; the sender treats a missing acknowledgement as failure.
      g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
      g_io_stream_close(G_IO_STREAM(c->connection), nullptr, nullptr);
      if (c->owner->callback()) c->owner->callback()(args, cwd);
    }
  } else {
    g_error_free(error);
  }
  g_object_unref(c->buffer);
  g_object_unref(c->connection);
  delete c;
}

// Credentials come from the socket itself; refused connections keep no references.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  GCredentials* cred = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
  const bool same_user = cred && g_credentials_get_unix_user(cred, nullptr) == ::getuid();
  if (cred) g_object_unref(cred);
  if (!same_user) return TRUE;  // refused: the connection is closed when dropped
  auto* c = new Connection{static_cast<SingleInstance*>(data), G_SOCKET_CONNECTION(g_object_ref(connection)),
                           g_memory_output_stream_new_resizable()};
  // Reads until the new launch shuts down its side of the socket.
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  // CLOSE_TARGET closes the memory stream when the peer's data ends, so the buffer holds the
  // complete message in on_read.
  g_output_stream_splice_async(c->buffer, in, G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET, G_PRIORITY_DEFAULT, nullptr, on_read, c);
  return TRUE;
}

}  // namespace

// Runs only under the lock after connect_to failed, so the file unlinked first is not serving a
// live instance; permissions are narrowed to 0600 right after bind.
static int bind_socket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());  // left by a process that ended without cleaning up
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Fails with a default Claim when the directory is not private or the lock cannot be taken; flock
// blocks until a racing launch has released it.
SingleInstance::Claim SingleInstance::claim(const std::string& runtime_dir, const std::vector<std::string>& arguments,
                                            const std::string& cwd) {
  if (!make_private_dir(runtime_dir)) return {};
  int lock = ::open((runtime_dir + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    return {};
  }
  Claim result;
  const auto path = socket_path(runtime_dir);
  if (int fd = connect_to(path); fd >= 0) {
    ::close(lock);
    json::array args;
    for (const auto& a : arguments) args.emplace_back(a);
    const std::string message = json::serialize(json::object{{"args", std::move(args)}, {"cwd", cwd}});
    // Shutting down the write side ends the message, which the receiver's splice waits for.
    bool ok = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
    // The running instance acknowledges once it has the arguments.
    char ack[8];
    ssize_t n = 0;
    if (ok) {
      // Waits up to 10 seconds; handed_over needs at least one byte back, and on timeout or
      // failure this launch returns without binding a socket of its own.
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      do n = ::read(fd, ack, sizeof ack);
      while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    result.handed_over = ok && n > 0;
    return result;
  }
  result.listening_fd = bind_socket(path);
  ::close(lock);
  return result;
}

// listening_fd may be negative, and listen() then fails.
SingleInstance::SingleInstance(std::string runtime_dir, int listening_fd, Callback on_second_launch)
    : dir_(std::move(runtime_dir)), on_second_launch_(std::move(on_second_launch)), fd_(listening_fd) {}

SingleInstance::~SingleInstance() {
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  // Unlinks only when this instance was given a listening socket.
  if (fd_ >= 0) ::unlink(socket_path(dir_).c_str());
}

// False without a descriptor or when wrapping it fails; on success, callbacks arrive through the
// GLib main loop.
bool SingleInstance::listen() {
  if (fd_ < 0) return false;
  GSocket* socket = g_socket_new_from_fd(fd_, nullptr);
  if (!socket) return false;
  service_ = g_socket_service_new();
  gboolean ok = g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket, nullptr, nullptr);
  g_object_unref(socket);
  if (!ok) return false;
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_);
  return true;
}

}  // namespace vanoku::shell
