#pragma once

#include <string>

namespace plenix::visualizer {

/// True when the owner of "/dev/console" is this process's real user (a desktop this
/// process may open windows on); any failure of the lookup gives false.
bool can_show_gui();

/// True when the environment variable PLENIX_NO_BROWSER is set to a value other than
/// "" or "0" (tests and CI).
bool browser_disabled_by_environment();

/// Opens `url` with the desktop's opener ("xdg-open"), detached and without a shell;
/// failures are ignored.
void open_in_browser(const std::string& url);

}  // namespace plenix::visualizer
