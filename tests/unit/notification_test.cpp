// The notification commands: id rules and what reaches the notification plugin.

#include "app/notification/notification.hpp"

#include <gtest/gtest.h>

#include "command_call.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

// Length is checked in bytes first. Forty é characters are 80 UTF-8 bytes, so they fail on length
// even though they are only 40 characters. A single é is 2 bytes, so it passes the length check
// and then fails the character check, because it is not an ASCII letter or digit.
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
    // Runs both the validator and close_notification on every id, because both must give the same
    // answer.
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

class NotificationCommandTest : public testing::MockAppTest {
 protected:
  // Adds the window the commands are called from, then clears the calls that building it logged.
  NotificationCommandTest() {
    add_window("jorv-2");
    mock().calls.clear();
  }
  // Each shown notification is logged as "notify title|body|icon".
  std::vector<std::string> shown() { return mock().calls_matching("notify "); }
};

TEST_F(NotificationCommandTest, shows_the_page_texts_unchanged_and_answers_no_click) {
  using testing::call_command;
  struct Case {
    std::string params;
    std::string shown;
  };
  // Object keys may come in any order, and unknown keys such as tag are ignored. An array is read
  // by position as id, title, body, icon. Empty texts are shown as empty, not dropped.
  const Case cases[] = {
      {R"({"id": "n-1", "title": "Hi", "body": "There", "icon": "https://x.example/i.png"})",
       "notify Hi|There|https://x.example/i.png"},
      {R"({"icon": "", "body": "", "title": "", "id": "n_2", "tag": 5})", "notify ||"},
      {R"(["n3", "Array", "Form", "i"])", "notify Array|Form|i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    mock().calls.clear();
    // The answer is always the same fixed outcome: no native click, not suppressed.
    EXPECT_EQ(call_command(app(), "send_notification", R"({"params": )" + c.params + "}", "jorv-2"),
              R"({"nativeClick":false,"suppressed":false})");
    EXPECT_EQ(shown(), std::vector<std::string>{c.shown});
  }
}

TEST_F(NotificationCommandTest,
       shows_nothing_for_a_bad_id_or_missing_field_and_reports_the_service) {
  using testing::call_command;
  // A missing field comes back as a value whose text names the field. It is not the "error: " form
  // the other failures use.
  auto missing_icon = call_command(app(), "send_notification",
                                   R"({"params": {"id": "a", "title": "", "body": ""}})", "jorv-2");
  ASSERT_TRUE(missing_icon.has_value());
  EXPECT_NE(missing_icon->find("icon"), std::string::npos) << *missing_icon;
  EXPECT_EQ(
      call_command(app(), "send_notification",
                   R"({"params": {"id": "a b", "title": "", "body": "", "icon": ""}})", "jorv-2"),
      "error: Notification id must be alphanumeric, '-' or '_'");
  // Neither the missing field nor the bad id shows a notification.
  EXPECT_TRUE(shown().empty());

  // A failure in the notification service is passed back with a "Failed to show notification"
  // prefix.
  mock().notification_error = platform::Error{platform::ErrorKind::other, "no service"};
  EXPECT_EQ(
      call_command(app(), "send_notification",
                   R"({"params": {"id": "a", "title": "t", "body": "b", "icon": ""}})", "jorv-2"),
      "error: Failed to show notification: no service");

  // Closing a well-formed id answers null. An empty id fails on the same length rule as sending.
  EXPECT_EQ(call_command(app(), "close_notification", R"({"id": "n-1"})", "jorv-2"), "null");
  EXPECT_EQ(call_command(app(), "close_notification", R"({"id": ""})", "jorv-2"),
            "error: Notification id must be 1-64 characters");
}

}  // namespace
}  // namespace jorv
