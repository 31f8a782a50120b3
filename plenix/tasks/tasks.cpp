/*
 * A fixed list of the public task class names, built on the first call and returned by reference
 * for the rest of the run.
 */
#include "plenix/tasks/tasks.hpp"

namespace plenix::tasks {

const std::vector<std::string>& exported_names() {
  static const std::vector<std::string> names{"BaseTask",
                                              "MoveToConfigurationTask",
                                              "MoveToPoseTask",
                                              "MoveToRelativePoseTask",
                                              "MoveOutOfSelfCollisionTask",
                                              "MoveBoxTask"};
  return names;
}

}  // namespace plenix::tasks
