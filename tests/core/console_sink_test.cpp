/*
 * Checks that the markup console sink emits ANSI styles only on a terminal, and only while
 * NO_COLOR is unset or empty. A pseudo-terminal gives the sink a real terminal to write to. Each
 * case drives the sink through an spdlog logger and then reads back the bytes that reached the
 * terminal's master side.
 */
#include "plenix/core/console_sink.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <spdlog/logger.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/scoped_env.hpp"

namespace plenix {
namespace {

// A terminal for the sink to write to: the sink writes to `stream`, the test reads `master`.
struct Terminal {
  Terminal() {
    // If openpty fails, stream stays null and the test's assertion reports it. On success, slave
    // is owned by the FILE from fdopen, so fclose in the destructor closes it and it is never
    // closed on its own.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    stream = ::fdopen(slave, "w");
  }
  ~Terminal() {
    if (stream != nullptr) std::fclose(stream);
    if (master >= 0) ::close(master);
  }
  std::string read_all() const {
    char buffer[512];
    // A single read of at most 512 bytes is enough for one short log line; a read that returns
    // zero or an error gives an empty string.
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  int master = -1;
  int slave = -1;
  std::FILE* stream = nullptr;
};

TEST(ConsoleSink, NoColorSwitchesStylesOffOnATerminal) {
  struct Case {
    const char* no_color;
    bool styled;
  };
  // An empty NO_COLOR behaves like an unset one. Only a non-empty value such as "1" or "yes" turns
  // styling off.
  const Case cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"yes", false}};
  for (const Case& c : cases) {
    const std::string what = c.no_color == nullptr ? "NO_COLOR unset" : std::string("NO_COLOR=") + c.no_color;
    const test_support::ScopedEnv variable("NO_COLOR", c.no_color ? std::optional<std::string>(c.no_color) : std::nullopt);
    Terminal terminal;
    ASSERT_NE(terminal.stream, nullptr) << "no pseudo-terminal";
    EXPECT_EQ(ansi_styles_wanted(terminal.stream), c.styled) << what;
    auto sink = std::make_shared<MarkupConsoleSink>(terminal.stream);
    spdlog::logger logger("console_sink_test", sink);
    // The pattern %v keeps only the message text, so no timestamp or level text ends up in the
    // bytes read back.
    logger.set_pattern("%v");
    logger.info("[bold]done[/]");
    logger.flush();
    const std::string shown = terminal.read_all();
    EXPECT_NE(shown.find("done"), std::string::npos) << what;
    // The escape byte must appear exactly when styles are wanted, while the markup tag itself is
    // consumed in both cases.
    EXPECT_EQ(shown.find('\x1b') != std::string::npos, c.styled) << what << ": " << shown;
    EXPECT_EQ(shown.find("[bold]"), std::string::npos) << what;
  }
}

TEST(ConsoleSink, NoStylesOffATerminal) {
  const test_support::ScopedEnv variable("NO_COLOR", std::nullopt);
  // A temporary file is not a terminal, so styles are not wanted even with NO_COLOR unset.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(ansi_styles_wanted(file));
  std::fclose(file);
}

}  // namespace
}  // namespace plenix
