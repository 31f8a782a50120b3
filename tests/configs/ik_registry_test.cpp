/*
 * Tests for the IK registry, which pairs solver names with config records and solver factories.
 * Records come from a fixed table at construction, while factories come from a loader callback
 * that runs on the first solver lookup. A boolean flag decides whether `local_placo` counts. The
 * first group builds private registries from fake factory lists to pin down ordering, lazy
 * filling, retry after a failed fill, and error text. The second group uses the library-wide free
 * functions, whose records are shared by every caller in the process.
 */
#include "plenix/configs/ik/ik_registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix::configs {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Names = std::vector<std::string>;

// Runs the call and returns the text of the InvalidArgumentError it throws. If nothing is thrown,
// a fixed marker is returned so the comparison fails with a readable value. Any other exception
// type propagates to the test.
std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const InvalidArgumentError& e) {
    return e.what();
  }
  return "<no InvalidArgumentError>";
}

// A factory that records the record it was given.
IKSolverFactory recording_factory(std::shared_ptr<IKConfig>* seen) {
  // The returned factory writes the config it receives through the captured pointer and returns no
  // solver. This lets a test check which record reached the factory.
  return [seen](std::shared_ptr<utils::RobotWrapper>, std::shared_ptr<IKConfig> config,
                const Eigen::VectorXd&) -> std::shared_ptr<ik::BaseIKSolver> {
    *seen = std::move(config);
    return nullptr;
  };
}

// Pairs each name, in the given order, with a recording factory that has no destination. The tests
// use these entries as table contents, and only an entry replaced with a real destination is ever
// called.
IKSolverFactoryList fake_factories(const Names& names) {
  IKSolverFactoryList list;
  for (const auto& name : names) list.emplace_back(name, recording_factory(nullptr));
  return list;
}

// These five names are the factory list that a registry without placo and without
// `global_casadi_joint` is fed. Test 95 expects `list_available_solvers` to return exactly this
// sequence.
const Names kRequired = {"global_hybrid", "global_closed_loop", "global_pink", "local_pink", "local_pink_ext"};

// The registry reorders the factories into its own fixed order, not the order the loader gives.
// With the flag off, `local_placo` is left out of the listing and its config lookup fails, even
// though its factory is in the list.
TEST(IKSolverRegistry, TablesKeepRegistryOrderAndPlacoFollowsItsFlag) {
  // Factories handed over in another order, with every optional solver present.
  const Names shuffled = {"local_pink", "global_casadi_joint", "local_placo", "global_pink",
                          "local_pink_ext", "global_hybrid", "global_closed_loop"};
  IKSolverRegistry without_placo(false, [&] { return fake_factories(shuffled); });
  EXPECT_THAT(without_placo.list_available_solvers(),
              ElementsAre("global_hybrid", "global_closed_loop", "global_pink", "local_pink", "local_pink_ext",
                          "global_casadi_joint"));
  EXPECT_FALSE(without_placo.is_solver_available("local_placo"));
  EXPECT_EQ(message_of([&] { without_placo.get_ik_config("local_placo"); }),
            "IK config 'local_placo' is not registered. Available options: ['global_hybrid', 'global_closed_loop', "
            "'global_pink', 'local_pink', 'local_pink_ext', 'global_casadi_joint']");

  // With the flag on, the listing equals IK_SOLVER_NAMES in full, and `local_placo` resolves to a
  // LocalPlacoIKConfig record.
  IKSolverRegistry with_placo(true, [&] { return fake_factories(shuffled); });
  EXPECT_THAT(with_placo.list_available_solvers(), ElementsAreArray(IK_SOLVER_NAMES));
  EXPECT_TRUE(with_placo.is_solver_available("local_placo"));
  EXPECT_EQ(typeid(*with_placo.get_ik_config("local_placo")), typeid(LocalPlacoIKConfig));
}

// Records cover all six names even though the loader supplies only five factories. So the record
// table does not depend on which factories exist.
TEST(IKSolverRegistry, RecordTableHoldsEveryRecordEvenWithoutItsSolver) {
  IKSolverRegistry registry(false, [] { return fake_factories(kRequired); });
  const std::vector<std::pair<std::string, const std::type_info*>> expected = {
      {"global_hybrid", &typeid(GlobalHybridIKConfig)},   {"global_closed_loop", &typeid(GlobalClosedLoopIKConfig)},
      {"global_pink", &typeid(GlobalPinkIKConfig)},       {"local_pink", &typeid(LocalPinkIKConfig)},
      {"local_pink_ext", &typeid(LocalPinkExtIKConfig)}, {"global_casadi_joint", &typeid(GlobalCasadiJointIKConfig)}};
  for (const auto& [name, type] : expected) {
    const auto config = registry.get_ik_config(name);
    EXPECT_EQ(typeid(*config), *type) << name;
    // Each record carries its own registry name in `solver_name`.
    EXPECT_EQ(config->solver_name, name);
  }
  // The solver of the last record is missing: the error lists the factory table only.
  EXPECT_EQ(message_of([&] { registry.get_ik_solver("global_casadi_joint"); }),
            "IK solver 'global_casadi_joint' is not registered. Available options: ['global_hybrid', "
            "'global_closed_loop', 'global_pink', 'local_pink', 'local_pink_ext']");
  EXPECT_FALSE(registry.is_solver_available("global_casadi_joint"));
}

// The counter shows the loader's timing. Record lookups never call it, even failing ones. The
// first solver-side call fills the table once, and the later solver-side calls reuse it, so the
// count stays at 1.
TEST(IKSolverRegistry, RecordLookupsNeverFillTheFactoryTable) {
  int loads = 0;
  IKSolverRegistry registry(false, [&] {
    ++loads;
    return fake_factories(kRequired);
  });
  registry.get_ik_config("global_hybrid");
  EXPECT_THROW(registry.get_ik_config("pink"), InvalidArgumentError);
  EXPECT_EQ(loads, 0);
  registry.list_available_solvers();
  registry.get_ik_solver("local_pink");
  registry.is_solver_available("nope");
  EXPECT_EQ(loads, 1);
}

// The first fill throws, and the exception reaches the caller unchanged. The table stays unfilled,
// so the next lookup calls the loader again and succeeds, for two loads in total.
TEST(IKSolverRegistry, FailedFillIsRetriedOnTheNextLookup) {
  int loads = 0;
  IKSolverRegistry registry(false, [&]() -> IKSolverFactoryList {
    if (++loads == 1) throw MissingComponentError("solver unit not built");
    return fake_factories(kRequired);
  });
  EXPECT_THROW(registry.is_solver_available("local_pink"), MissingComponentError);
  EXPECT_TRUE(registry.is_solver_available("local_pink"));
  EXPECT_THAT(registry.list_available_solvers(), ElementsAreArray(kRequired));
  EXPECT_EQ(loads, 2);
}

// A factory-list name outside the known set is rejected when the table is filled, here on listing.
// The misspelled name appears in the message.
TEST(IKSolverRegistry, UnknownNameInTheFactoryListIsRejected) {
  IKSolverRegistry registry(false, [] { return fake_factories({"local_pink", "local_pnik"}); });
  EXPECT_THAT(message_of([&] { registry.list_available_solvers(); }),
              ::testing::StartsWith("Unknown IK solver name 'local_pnik' in the solver list."));
}

// Index 3 is `local_pink` in kRequired order. Its factory is swapped for one that records into
// `seen`, so calling the looked-up factory proves that the stored function itself is returned and
// that the config is passed through untouched.
TEST(IKSolverRegistry, LookupsReturnTheRegisteredFactory) {
  std::shared_ptr<IKConfig> seen;
  IKSolverRegistry registry(false, [&] {
    IKSolverFactoryList list = fake_factories(kRequired);
    list[3].second = recording_factory(&seen);  // local_pink
    return list;
  });
  const auto config = registry.get_ik_config("local_pink");
  registry.get_ik_solver("local_pink")(nullptr, config, Eigen::VectorXd::Zero(14));
  EXPECT_EQ(seen, config);
}

// The library's own registry.

TEST(IKRegistry, SharesOneDefaultRecordPerName) {
  const auto first = get_ik_config("local_pink");
  const auto second = get_ik_config("local_pink");
  ASSERT_EQ(first, second);
  first->target_frames.push_back("head_l3");
  EXPECT_THAT(second->target_frames, ElementsAre("L_ee", "R_ee", "head_l3"));
  first->target_frames = {"L_ee", "R_ee"};
  EXPECT_NE(get_ik_config("global_pink"), get_ik_config("local_pink"));
}

TEST(IKRegistry, NamesMatchExactly) {
  // The expected option list follows the registry's order: the five required names, then
  // `local_placo` only when PLACO_AVAILABLE is set, then `global_casadi_joint`.
  Names options(kRequired);
  if (PLACO_AVAILABLE) options.push_back("local_placo");
  options.push_back("global_casadi_joint");
  // Names match only exactly. A prefix, a different case, a trailing space or the empty name all
  // fail. The config error lists the record table, while the solver error lists whatever
  // `list_available_solvers` returns.
  for (const std::string bad : {"pink", "Local_Pink", "local_pink ", "LOCAL_PINK", ""}) {
    EXPECT_EQ(message_of([&] { get_ik_config(bad); }),
              "IK config '" + bad + "' is not registered. Available options: " + format_names(options));
    EXPECT_EQ(message_of([&] { get_ik_solver(bad); }),
              "IK solver '" + bad + "' is not registered. Available options: " + format_names(list_available_solvers()));
    EXPECT_FALSE(is_solver_available(bad));
  }
  EXPECT_EQ(is_solver_available("local_placo"), PLACO_AVAILABLE);
}

// The closed-loop factory checks the robot handle first. A null handle makes it throw
// InvalidArgumentError with this message before any solver is built.
TEST(IKRegistry, ClosedLoopSolverIsBuiltWithTheCommonArguments) {
  ASSERT_TRUE(is_solver_available("global_closed_loop"));
  const auto factory = get_ik_solver("global_closed_loop");
  EXPECT_EQ(message_of([&] { factory(nullptr, get_ik_config("global_closed_loop"), Eigen::VectorXd::Zero(14)); }),
            "An IK solver needs a robot handle");
}

}  // namespace
}  // namespace plenix::configs
