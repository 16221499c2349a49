// One running instance per user session: the first listens on a Unix socket in the runtime
// directory; a later launch connects, hands over its arguments and working directory, and ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GSocketService GSocketService;

namespace vanoku::shell {

class SingleInstance {
 public:
  using Callback = std::function<void(const std::vector<std::string>& arguments, const std::string& cwd)>;

  struct Claim {
    bool handed_over = false;  // a running instance took the arguments: this launch ends
    int listening_fd = -1;     // otherwise the bound socket this instance listens on (-1: none)
  };

  // Under a lock: hands the arguments to a running instance of the same user, or binds the
  // socket so that later launches find this one.
  static Claim claim(const std::string& runtime_dir, const std::vector<std::string>& arguments, const std::string& cwd);

  SingleInstance(std::string runtime_dir, int listening_fd, Callback on_second_launch);
  ~SingleInstance();

  // Accepts later launches on the main loop; false without a socket.
  bool listen();

  const Callback& callback() const { return on_second_launch_; }

 private:
  std::string dir_;
  Callback on_second_launch_;
  int fd_;
  GSocketService* service_ = nullptr;
};

}  // namespace vanoku::shell
