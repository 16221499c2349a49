#include "app/deep_links.hpp"

#include <gtest/gtest.h>

namespace {
using vanoku::app::deep_links;
using vanoku::app::is_deep_link;

TEST(DeepLinks, OnlyArgumentsBeginningWithTheSchemeAndTwoSlashes) {
  struct {
    const char* argument;
    bool link;
  } cases[] = {
      {"vanoku://oauth-callback?token=abc&returnTo=%2Fdashboard", true},
      {"vanoku://open/123/456/documents/register", true},
      {"vanoku://", true},
      {"vanoku:/x", false},
      {"vanoku:x", false},
      {"https://vanoku.example/x", false},
      {"VANOKU://upper", false},
      {" vanoku://leading-space", false},
      {"--flag", false},
      {"", false},
  };
  // Streaming the argument into the failure message shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(is_deep_link(c.argument), c.link) << c.argument;
}

TEST(DeepLinks, KeepsOrderAndDropsOthers) {
  EXPECT_EQ(deep_links({"/home/u", "vanoku://a/1", "https://x", "vanoku://b/2"}),
            (std::vector<std::string>{"vanoku://a/1", "vanoku://b/2"}));
}

}  // namespace
