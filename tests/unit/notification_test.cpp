// The notification commands: id rules and what reaches the notification plugin.

#include "app/notification/notification.hpp"

#include <gtest/gtest.h>

#include "mock_fixture.hpp"

namespace jorv {
namespace {

TEST(NotificationIdTest, checks_the_length_in_bytes_before_the_characters) {
  const std::string length = "Notification id must be 1-64 characters";
  const std::string character = "Notification id must be alphanumeric, '-' or '_'";
  std::string accented40;
  for (int i = 0; i < 40; ++i) accented40 += "\u00e9";
  struct Case {
    std::string id;
    std::string error;  // "" when valid
  };
  const Case cases[] = {
      {std::string(64, 'a'), ""},
      {"Az09-_", ""},
      {std::string(65, 'a'), length},
      {"", length},
      {accented40, length},
      {"a b", character},
      {"a.b", character},
      {"\u00e9", character},
      {std::string("a\0b", 3), character},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (auto answer : {validate_notification_id(c.id), close_notification(c.id)}) {
      if (c.error.empty()) {
        EXPECT_TRUE(answer.has_value());
      } else {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.error);
      }
    }
  }
}

}  // namespace
}  // namespace jorv
