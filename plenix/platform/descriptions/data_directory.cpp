/*
 * Finds the robot data directory. data_directory reads $PLENIX_DATA_DIR and either checks that
 * directory, or asks layout::share_directory for the library's shared directory and checks its
 * "data" subdirectory. checked_data_directory does all the checking: the directory must hold
 * robots/, and every failure becomes a LookupError whose message names the directory and gives the
 * remedy.
 */
#include "plenix/platform/descriptions/data_directory.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/platform/layout/share_directory.hpp"

namespace plenix::platform::descriptions {

namespace fs = std::filesystem;

namespace {

// What to do when the data is not where it is looked for.
std::string variable_remedy() {
  return std::string("set ") + kDataDirectoryVariable + " to a directory that holds robots/";
}

}  // namespace

fs::path checked_data_directory(const char* variable_value, const fs::path& share_dir) {
  const std::string variable = kDataDirectoryVariable;
  const std::string remedy = variable_remedy();
  std::error_code ec;
  // An empty value counts as unset, so the variable falls through to the installed data.
  if (variable_value != nullptr && *variable_value != '\0') {
    const fs::path dir(variable_value);
    const std::string named = "The robot data directory '" + dir.string() + "' named by " + variable;
    // A filesystem error sets `ec` and makes exists() return false, so an unreadable path is
    // reported as missing.
    if (!fs::exists(dir, ec)) {
      throw LookupError(named + " does not exist; " + remedy + ", or unset it to use the data installed with plenix");
    }
    if (!fs::is_directory(dir / "robots", ec)) {
      throw LookupError(named + " holds no robots/ directory; " + remedy +
                        ", or unset it to use the data installed with plenix");
    }
    // canonical() resolves symbolic links and, in this overload, throws filesystem_error rather
    // than LookupError if that fails.
    return fs::canonical(dir);
  }
  if (share_dir.empty()) {
    throw LookupError("No robot data found: there is no share/plenix directory beside the plenix library; " + remedy);
  }
  const fs::path dir = share_dir / "data";
  if (!fs::is_directory(dir / "robots", ec)) {
    throw LookupError("The robot data directory '" + dir.string() +
                      "' beside the plenix library holds no robots/ directory; reinstall plenix or " + remedy);
  }
  return fs::canonical(dir);
}

fs::path data_directory() {
  const char* const variable_value = std::getenv(kDataDirectoryVariable);
  // The shared directory is not looked up when the variable is set, so a failing share_directory
  // cannot get in the way of an explicit data directory.
  if (variable_value != nullptr && *variable_value != '\0') return checked_data_directory(variable_value, {});
  fs::path share_dir;
  try {
    share_dir = layout::share_directory();
  } catch (const layout::UnknownBinaryError& e) {
    throw LookupError(std::string("No robot data found: the plenix library cannot find its own file: ") + e.what() +
                      "; " + variable_remedy());
  }
  return checked_data_directory(nullptr, share_dir);
}

}  // namespace plenix::platform::descriptions
