/*
 * Gives process tests a private X server and a display that fails its clients. VirtualDisplay
 * spawns Xvfb with -displayfd 3, reads the display number the server writes to a pipe, and on
 * destruction terminates and reaps it; on any failure it keeps a reason in missing_ and leaves the
 * name empty. FailingDisplay binds a Unix socket under /tmp/.X11-unix at the first free number
 * from 150, and a background thread accepts clients: the first may be relayed to a real display
 * through Pump, and every other one is closed at once.
 */
#include "virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace app_testing {
namespace {

// Returns the first executable of that name found in the PATH directories (or in /usr/bin:/bin
// when PATH is unset), or "" when none is found.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  // After a trailing colon, pos equals the size; the empty last entry is then skipped, and the
  // missing colon ends the loop.
  while (pos <= dirs.size()) {
    const size_t end = dirs.find(':', pos);
    const std::string dir = dirs.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return "";
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) {
    missing_ = "Xvfb is not installed";
    return;
  }
  // The reason is set before each step that can fail, so an early return leaves a matching
  // message.
  missing_ = "Xvfb did not start";
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, fd 3 is the pipe's write end, which matches -displayfd 3; stdout and stderr go
  // to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -noreset: by default the server starts over whenever its last client leaves, and a
  // run that connects in that moment (right after the run before it ended or was
  // killed) is refused its display now and then.
  std::string a0 = xvfb, a1 = "-displayfd", a2 = "3", a3 = "-nolisten", a4 = "tcp", a5 = "-screen", a6 = "0",
              a7 = "1024x768x24", a8 = "-noreset";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(), a8.data(),
                  nullptr};
  // A failed spawn leaves pid_ at 0, so the read loop below never starts and the destructor sends
  // no signal.
  if (posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The server writes its display number once it accepts connections.
  pollfd ready{fds[0], POLLIN, 0};
  std::string number;
  // The parent's write end is closed, so if Xvfb exits, read returns 0 and the loop ends. Each
  // wait lasts up to 20 s. A server that writes "99\n" gives display_ ":99".
  while (pid_ != 0 && ::poll(&ready, 1, 20000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) {
    display_ = ":" + number;
    missing_.clear();
  }
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ == 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // waitpid is retried after a signal interrupts it, so the server is reaped before the object
  // goes.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

namespace {

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and at most size-1 bytes are copied, so sun_path stays null-terminated;
  // a longer path is cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Copies each side's bytes to the other until either closes.
void Pump(int a, int b) {
  char buffer[65536];
  pollfd both[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  // The relay also ends after 30 s with no traffic, on a poll error, or when a read gives zero or
  // less.
  while (::poll(both, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (both[i].revents == 0) continue;
      const ssize_t got = ::read(both[i].fd, buffer, sizeof buffer);
      if (got <= 0) return;
      // A short write is resumed until every byte that was read has gone to the other side.
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t put = ::write(both[1 - i].fd, buffer + sent, static_cast<size_t>(got - sent));
        if (put <= 0) return;
        sent += put;
      }
    }
  }
}

}  // namespace

FailingDisplay::FailingDisplay(const std::string& passFirstTo) {
  // Given ":99", passTo_ becomes "/tmp/.X11-unix/X99", that display's socket.
  if (!passFirstTo.empty()) passTo_ = "/tmp/.X11-unix/X" + passFirstTo.substr(1);
  ::mkdir("/tmp/.X11-unix", 01777);
  // Numbers 150 to 399 are tried, skipping any that already has a socket or lock file. The first
  // one that binds and listens is taken, and a failed socket() ends the search with no display.
  for (int n = 150; n < 400 && listener_ < 0; ++n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (::access(path.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = SocketAddress(path);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      continue;
    }
    listener_ = fd;
    path_ = path;
    display_ = ":" + std::to_string(n);
  }
  if (listener_ >= 0) server_ = std::thread([this] { Serve(); });
}

FailingDisplay::~FailingDisplay() {
  // stop_ is set first; Serve sees it within one 50 ms poll, and only then is the listener closed
  // and its socket file removed.
  stop_ = true;
  if (server_.joinable()) server_.join();
  if (listener_ >= 0) ::close(listener_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void FailingDisplay::Serve() {
  std::vector<std::thread> pumps;
  while (!stop_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Every accepted client is counted. Only the first is relayed, and only when passTo_ is set
    // and connect succeeds; its thread closes both ends when Pump returns.
    if (++connections_ == 1 && !passTo_.empty()) {
      const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un address = SocketAddress(passTo_);
      if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        pumps.emplace_back([client, server] {
          Pump(client, server);
          ::close(server);
          ::close(client);
        });
        continue;
      }
      if (server >= 0) ::close(server);
    }
    ::close(client);
  }
  // The relay threads are joined here, so the destructor's join also waits for them.
  for (std::thread& pump : pumps) pump.join();
}

}  // namespace app_testing
