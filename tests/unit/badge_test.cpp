// The badge commands against the mock runtime: the counter's rules and what reaches the badge.

#include "app/invoke/badge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "command_call.hpp"
#include "mock_fixture.hpp"

namespace jorv {
namespace {

using ::testing::ElementsAre;

class BadgeTest : public testing::MockAppTest {
 protected:
  // DOCK_BADGE_COUNT is a global shared by every test, so each test starts it at 0; the mock's
  // call log is cleared after the windows are added, so badges() only sees calls the test makes.
  BadgeTest() {
    DOCK_BADGE_COUNT = 0;
    add_window("jorv-1");
    add_window("jorv");
    mock().calls.clear();
  }

  // One string per badge call the mock recorded, such as "badge jorv 3" or "badge jorv none" for a
  // cleared badge.
  std::vector<std::string> badges() { return mock().calls_matching("badge "); }
};

TEST_F(BadgeTest, increment_counts_up_from_the_counter_and_stops_at_the_largest_count) {
  // Each increment shows on the badge of window jorv, never jorv-1.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(increment_dock_badge(app()).has_value());
  EXPECT_THAT(badges(), ElementsAre("badge jorv 1", "badge jorv 2", "badge jorv 3"));

  struct Case {
    std::int64_t before, after;
  };
  // A counter below 1 restarts at 1, 99999 is the ceiling, and the 64-bit maximum is held at 99999
  // rather than overflowing.
  const Case cases[] = {{-7, 1},
                        {0, 1},
                        {99998, 99999},
                        {99999, 99999},
                        {std::numeric_limits<std::int64_t>::max(), 99999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    DOCK_BADGE_COUNT = c.before;
    mock().calls.clear();
    EXPECT_TRUE(increment_dock_badge(app()).has_value());
    EXPECT_EQ(DOCK_BADGE_COUNT.load(), c.after);
    EXPECT_THAT(badges(), ElementsAre("badge jorv " + std::to_string(c.after)));
  }
}

TEST_F(BadgeTest, set_shows_counts_in_range_and_clears_for_the_rest) {
  struct Case {
    std::optional<std::int64_t> count;
    std::string badge;
    std::int64_t counter;
  };
  // Counts from 1 to 99999 are shown and stored; 0, negatives, 100000 and a missing count clear
  // the badge and set the counter to 0.
  const Case cases[] = {{1, "badge jorv 1", 1},         {99999, "badge jorv 99999", 99999},
                        {0, "badge jorv none", 0},      {-4, "badge jorv none", 0},
                        {100000, "badge jorv none", 0}, {std::nullopt, "badge jorv none", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badge);
    DOCK_BADGE_COUNT = 12;
    mock().calls.clear();
    EXPECT_TRUE(set_dock_badge(app(), c.count).has_value());
    EXPECT_EQ(DOCK_BADGE_COUNT.load(), c.counter);
    EXPECT_THAT(badges(), ElementsAre(c.badge));
  }
  // At the top the next increment stays there.
  set_dock_badge(app(), 99999);
  increment_dock_badge(app());
  EXPECT_EQ(badges().back(), "badge jorv 99999");
}

TEST_F(BadgeTest, label_shows_what_reads_as_a_number_and_resets_the_counter) {
  struct Case {
    std::optional<std::string> label;
    std::string badge;
  };
  // Spaces, Unicode ones included, are trimmed and a sign or leading zeros are accepted; any label
  // that is not one whole number clears the badge, and every case leaves the counter at 0.
  const Case cases[] = {
      {"  42 \t", "badge jorv 42"},
      {"\u3000\u00a07\u2003", "badge jorv 7"},
      {"+7", "badge jorv 7"},
      {"007", "badge jorv 7"},
      {"-3", "badge jorv -3"},
      {"0", "badge jorv 0"},
      {"word", "badge jorv none"},
      {"\u2022", "badge jorv none"},
      {"4 2", "badge jorv none"},
      {"   ", "badge jorv none"},
      {std::nullopt, "badge jorv none"},
      // Sixteen characters of three bytes each are within the limit.
      {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac"
       "\u20ac",
       "badge jorv none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.value_or("(none)"));
    DOCK_BADGE_COUNT = 5;
    mock().calls.clear();
    EXPECT_TRUE(set_dock_badge_label(app(), c.label).has_value());
    EXPECT_EQ(DOCK_BADGE_COUNT.load(), 0);
    EXPECT_THAT(badges(), ElementsAre(c.badge));
  }
  // The counter starts again from the label.
  set_dock_badge_label(app(), " 42 ");
  increment_dock_badge(app());
  EXPECT_EQ(badges().back(), "badge jorv 1");
}

TEST_F(BadgeTest, label_longer_than_sixteen_characters_is_refused_with_the_counter_reset) {
  DOCK_BADGE_COUNT = 9;
  // Surrounding spaces are not counted: 17 digits are refused and 16 accepted; the refusal still
  // resets the counter but reaches no badge.
  auto refused = set_dock_badge_label(app(), "  12345678901234567  ");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Badge label must be 16 characters or fewer");
  EXPECT_EQ(DOCK_BADGE_COUNT.load(), 0);
  EXPECT_TRUE(badges().empty());
  EXPECT_TRUE(set_dock_badge_label(app(), "  1234567890123456  ").has_value());
}

TEST_F(BadgeTest, reads_only_a_whole_signed_64_bit_number) {
  struct Case {
    std::string label;
    std::optional<std::int64_t> number;
  };
  // Both 64-bit limits are read and one past the maximum is refused, as are lone or doubled signs,
  // fractions, trailing letters and empty text; a single plus with leading zeros reads 12.
  const Case cases[] = {{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                        {"9223372036854775808", std::nullopt},
                        {"+", std::nullopt},
                        {"-", std::nullopt},
                        {"+-1", std::nullopt},
                        {"-+1", std::nullopt},
                        {"++1", std::nullopt},
                        {"1.5", std::nullopt},
                        {"12a", std::nullopt},
                        {"", std::nullopt},
                        {"+0012", 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(read_badge_number(c.label), c.number) << c.label;
  }
}

TEST_F(BadgeTest, every_command_needs_the_main_window_and_still_writes_the_counter) {
  // With the main window closed each command fails, yet the counter still moves away from 42 and
  // no badge call reaches the mock.
  mock().request_close("jorv");
  const std::function<CommandResult()> commands[] = {
      [&] { return increment_dock_badge(app()); },
      [&] { return set_dock_badge(app(), 3); },
      [&] { return set_dock_badge_label(app(), "3"); },
      [&] { return clear_dock_badge(app()); },
  };
  for (const auto& command : commands) {
    DOCK_BADGE_COUNT = 42;
    auto answer = command();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Main window not found");
    EXPECT_NE(DOCK_BADGE_COUNT.load(), 42);
  }
  EXPECT_TRUE(badges().empty());
}

TEST_F(BadgeTest, reports_the_badge_failure_after_writing_the_counter) {
  // The counter is written before the badge call, so it holds 8 even though the call fails; the
  // failure text is prefixed in the answer.
  mock().badge_error = platform::Error{platform::ErrorKind::not_found, "no session bus"};
  auto answer = set_dock_badge(app(), 8);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Failed to set badge count: no session bus");
  EXPECT_EQ(DOCK_BADGE_COUNT.load(), 8);
}

TEST_F(BadgeTest, clear_removes_the_badge_and_resets_the_counter) {
  set_dock_badge(app(), 30);
  EXPECT_TRUE(clear_dock_badge(app()).has_value());
  EXPECT_EQ(DOCK_BADGE_COUNT.load(), 0);
  EXPECT_EQ(badges().back(), "badge jorv none");
}

TEST_F(BadgeTest, page_commands_take_their_arguments_before_the_counter_moves) {
  using testing::call_command;
  DOCK_BADGE_COUNT = 6;
  EXPECT_EQ(call_command(app(), "increment_dock_badge", "{}"), "null");
  EXPECT_EQ(DOCK_BADGE_COUNT.load(), 7);
  // A count given as text or as a fraction is refused by the argument reader, and the counter
  // stays at 7.
  for (const char* refused : {R"({"count": "3"})", R"({"count": 2.5})"}) {
    auto answer = call_command(app(), "set_dock_badge", refused);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->starts_with("error: ")) << *answer;
    EXPECT_EQ(DOCK_BADGE_COUNT.load(), 7);
  }
  EXPECT_EQ(call_command(app(), "set_dock_badge", R"({"count": 12})"), "null");
  EXPECT_EQ(badges().back(), "badge jorv 12");
  // No count clears; it is no argument error.
  EXPECT_EQ(call_command(app(), "set_dock_badge", "{}"), "null");
  EXPECT_EQ(badges().back(), "badge jorv none");
  EXPECT_EQ(call_command(app(), "set_dock_badge_label", R"({"label": " 9 "})"), "null");
  EXPECT_EQ(badges().back(), "badge jorv 9");
  // Seventeen letters is one over the limit, so the page receives the refusal as error text.
  EXPECT_EQ(call_command(app(), "set_dock_badge_label", R"({"label": "abcdefghijklmnopq"})"),
            "error: Badge label must be 16 characters or fewer");
  EXPECT_EQ(call_command(app(), "clear_dock_badge", "{}"), "null");
  EXPECT_EQ(badges().back(), "badge jorv none");
}

}  // namespace
}  // namespace jorv
