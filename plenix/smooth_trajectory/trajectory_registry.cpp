/*
 * Keeps one static table of processor factories and one of shared default records, keyed by the
 * same three names, and answers lookups against them. Each factory checks that the record variant
 * holds its own record type, non-null, before building its processor. Every public entry point
 * calls initialize() before it touches the tables.
 */
#include "plenix/smooth_trajectory/trajectory_registry.hpp"

#include "plenix/core/errors.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"
#include "plenix/smooth_trajectory/gaussian_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"

namespace plenix::smooth_trajectory {

namespace {

template <typename Processor, typename Record>
TrajectoryProcessorFactory factory_of(const char* processor_name, const char* record_name) {
  // The names are string literals captured by pointer, which stay valid for the whole program.
  return [processor_name, record_name](RobotPtr robot, const TrajectoryConfigPtr& config) {
    // get_if gives null when the variant holds another record type; a held but null pointer is
    // refused as well.
    const auto* record = std::get_if<std::shared_ptr<Record>>(&config);
    if (record == nullptr || !*record)
      throw InvalidArgumentError(std::string(processor_name) + " needs a " + record_name);
    // The explicit conversion gives the lambda the base-pointer return type that the factory type
    // requires.
    return std::unique_ptr<BaseTrajectory>(std::make_unique<Processor>(std::move(robot), *record));
  };
}

struct Registry {
  OrderedMap<std::string, TrajectoryProcessorFactory> processors;
  OrderedMap<std::string, TrajectoryConfigPtr> configs;
};

const Registry& registry() {
  // The tables are built once, on first use, under thread-safe static initialisation; later calls
  // only read them.
  static const Registry instance = [] {
    Registry r;
    r.processors.insert_or_assign(
        "toppra", factory_of<TOPPRATrajectoryGenerator, configs::ToppraTrajectoryConfig>(
                      "TOPPRATrajectoryGenerator", "ToppraTrajectoryConfig"));
    r.processors.insert_or_assign(
        "ruckig", factory_of<RuckigTrajectorySmoothing, configs::RuckigTrajectorySmoothingConfig>(
                      "RuckigTrajectorySmoothing", "RuckigTrajectorySmoothingConfig"));
    r.processors.insert_or_assign(
        "gaussian", factory_of<GaussianTrajectorySmoothing, configs::GaussianTrajectorySmoothingConfig>(
                        "GaussianTrajectorySmoothing", "GaussianTrajectorySmoothingConfig"));
    // Each default record is created once here, so changes a caller makes through
    // get_trajectory_config are seen by every later caller.
    r.configs.insert_or_assign("toppra", std::make_shared<configs::ToppraTrajectoryConfig>());
    r.configs.insert_or_assign("ruckig", std::make_shared<configs::RuckigTrajectorySmoothingConfig>());
    r.configs.insert_or_assign("gaussian", std::make_shared<configs::GaussianTrajectorySmoothingConfig>());
    return r;
  }();
  return instance;
}

template <typename V>
const V& lookup(const OrderedMap<std::string, V>& table, const std::string& name, const char* what) {
  if (!table.contains(name))
    throw InvalidArgumentError(std::string(what) + " '" + name +
                               "' is not registered. Available options: " + format_names(table.keys()));
  // The reference points into the static table and stays valid for the whole program.
  return table.at(name);
}

}  // namespace

const TrajectoryProcessorFactory& get_trajectory_processor(const std::string& name) {
  initialize();
  return lookup(registry().processors, name, "Trajectory processor");
}

TrajectoryConfigPtr get_trajectory_config(const std::string& name) {
  initialize();
  // The variant is returned by value, which copies the shared pointer, not the record.
  return lookup(registry().configs, name, "Trajectory config");
}

std::vector<std::string> list_available_processors() {
  initialize();
  return registry().processors.keys();
}

bool is_processor_available(const std::string& name) {
  initialize();
  return registry().processors.contains(name);
}

}  // namespace plenix::smooth_trajectory
