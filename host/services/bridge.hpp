// The receiving end of the page's bridge: parses a call, checks it and runs it.
#pragma once

#include "services/commands.hpp"

#include <string>
#include <string_view>

namespace vanoku::services {

class Bridge {
 public:
  // token: a random secret written into the bridge script of the host's own pages only, so
  // frames of other origins, which cannot read it, cannot call the host.
  Bridge(const Commands& commands, std::string token);

  const std::string& token() const { return token_; }

  // message: the JSON text {cmd, args, token} the page posted; page_uri: the address of the
  // window's page. Every call is checked against the capability set before it runs.
  void handle(std::string_view message, shell::Shell& shell, shell::Window& window, std::string_view page_uri,
              Reply reply) const;

 private:
  const Commands& commands_;
  std::string token_;
};

// A fresh random token (hex text of 32 random bytes).
std::string random_token();

}  // namespace vanoku::services
