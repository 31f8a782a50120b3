/*
 * Checks two error paths of the local IK solvers. The first test changes one field of a default
 * config record per case, builds the Pink, obstacle-aware Pink or Placo solver on a two-arm test
 * robot, and compares the text that refusal() returns with the exact expected message. For the
 * obstacle-aware solver it also checks that no configured obstacle reached the robot handle. The
 * second test throws each engine's own error, runs the same thrower through
 * utils::with_library_errors, and expects a library error class with the same message and the
 * engine error nested as its cause.
 */
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/ik/pink_ext_ik.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/ik/placo_ik.hpp"
#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/qp/errors.hpp"
#include "plenix/platform/wholebody/errors.hpp"
#include "plenix/utils/engine_errors.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "test_robots.hpp"

namespace plenix::ik {
namespace {

using Eigen::Vector3d;
using Eigen::VectorXd;

// Non-finite inputs for fields that must be finite; the expected messages print them as nan, inf
// and -inf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Zero pose except the two first arm joints, set to 0.3 and -0.3 and found in q by joint name;
// every refusal case builds from it, so only the config record differs between cases.
VectorXd open_pose(const utils::RobotWrapper& robot) {
  VectorXd q = VectorXd::Zero(robot.nq());
  q(utils::get_q_idx_from_joint_name(robot, "left_j1")) = 0.3;
  q(utils::get_q_idx_from_joint_name(robot, "right_j1")) = -0.3;
  return q;
}

// The InvalidArgumentError's message, "<no error>", or the name of another exception type.
std::string refusal(const std::function<void()>& build) {
  // Only InvalidArgumentError yields its bare message; any other std::exception comes back
  // prefixed with its dynamic type name, so a wrong error class fails the string comparison
  // visibly instead of matching.
  try {
    build();
  } catch (const InvalidArgumentError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + typeid(e).name() + ": " + e.what();
  }
  return "<no error>";
}

// A record field out of its range is refused where the record builds the solver, naming the
// record and the field, before the solver touches the robot handle.
TEST(LocalIkRecords, OutOfRangeFieldsAreRefusedByName) {
  using Pink = configs::LocalPinkIKConfig;
  using Placo = configs::LocalPlacoIKConfig;
  // Each case changes a default record in place; message is the exact expected text, with field
  // path and offending value.
  struct PinkCase {
    std::function<void(Pink&)> change;
    std::string message;
  };
  const std::vector<PinkCase> pink_cases = {
      {[](Pink& c) { c.dt = 0.0; }, "LocalPinkIKConfig.dt must be positive and finite, got 0.0."},
      {[](Pink& c) { c.dt = kNaN; }, "LocalPinkIKConfig.dt must be positive and finite, got nan."},
      {[](Pink& c) { c.dt = kInf; }, "LocalPinkIKConfig.dt must be positive and finite, got inf."},
      {[](Pink& c) { c.collision_pairs = -1; }, "LocalPinkIKConfig.collision_pairs must be non-negative, got -1."},
      {[](Pink& c) { c.collision_margin = kNaN; },
       "LocalPinkIKConfig.collision_margin must be finite and non-negative, got nan."},
      {[](Pink& c) { c.collision_margin = -0.01; },
       "LocalPinkIKConfig.collision_margin must be finite and non-negative, got -0.01."},
      {[](Pink& c) { c.safety_buffer = -kInf; },
       "LocalPinkIKConfig.safety_buffer must be finite and non-negative, got -inf."},
      {[](Pink& c) { c.damping_weights.default_weight = kNaN; },
       "LocalPinkIKConfig.damping_weights.default_weight must be finite and non-negative, got nan."},
      {[](Pink& c) { c.damping_weights.override.insert_or_assign("left_j2", -1.0); },
       "LocalPinkIKConfig.damping_weights.override['left_j2'] must be finite and non-negative, got -1.0."},
  };
  for (const PinkCase& c : pink_cases) {
    SCOPED_TRACE(c.message);
    // A fresh robot handle per case, so the empty-obstacles check below sees only this case's
    // construction.
    auto robot = testing::two_arms();
    auto pink = std::make_shared<Pink>();
    c.change(*pink);
    EXPECT_EQ(refusal([&] { LocalPinkIKSolver(robot, pink, open_pose(*robot)); }), c.message);

    // The obstacle-aware solver names its own record and loads none of its obstacles.
    auto ext = std::make_shared<configs::LocalPinkExtIKConfig>();
    // The extension record binds to a Pink reference here, so the same change lambdas apply to it.
    c.change(*ext);
    // An obstacle is listed so that an empty obstacle table afterwards shows the bad field was
    // refused before any obstacle was loaded.
    ext->external_obstacles = {{testing::fixture("obstacles/box.urdf"), Vector3d(1, 0, 0), std::nullopt, "box"}};
    std::string expected = c.message;
    // Only the leading record name differs, e.g. "LocalPinkIKConfig.dt must be…" becomes
    // "LocalPinkExtIKConfig.dt must be…"; this works because every Pink message above starts with
    // that name.
    expected.replace(0, std::string("LocalPinkIKConfig").size(), "LocalPinkExtIKConfig");
    EXPECT_EQ(refusal([&] { LocalPinkExtIKSolver(robot, ext, open_pose(*robot)); }), expected);
    EXPECT_TRUE(robot->obstacles.empty());
  }

  struct PlacoCase {
    std::function<void(Placo&)> change;
    std::string message;
  };
  // The trigger message quotes the default collision_margin (0.02), so a trigger of 0.01 is too
  // small; regularization and manipulability weights only need to be finite, while position and
  // orientation weights must also be non-negative.
  const std::vector<PlacoCase> placo_cases = {
      {[](Placo& c) { c.dt = -0.02; }, "LocalPlacoIKConfig.dt must be positive and finite, got -0.02."},
      {[](Placo& c) { c.collision_margin = kNaN; },
       "LocalPlacoIKConfig.collision_margin must be finite and non-negative, got nan."},
      {[](Placo& c) { c.collision_trigger = 0.01; },
       "LocalPlacoIKConfig.collision_trigger must be finite and at least collision_margin (0.02), got 0.01."},
      {[](Placo& c) { c.collision_trigger = kInf; },
       "LocalPlacoIKConfig.collision_trigger must be finite and at least collision_margin (0.02), got inf."},
      {[](Placo& c) { c.position_weight = kNaN; },
       "LocalPlacoIKConfig.position_weight must be finite and non-negative, got nan."},
      {[](Placo& c) { c.orientation_weight = -1.0; },
       "LocalPlacoIKConfig.orientation_weight must be finite and non-negative, got -1.0."},
      {[](Placo& c) { c.regularization_weight = kNaN; }, "LocalPlacoIKConfig.regularization_weight must be finite, got nan."},
      {[](Placo& c) { c.manipulability_weight = kInf; }, "LocalPlacoIKConfig.manipulability_weight must be finite, got inf."},
  };
  // One robot serves all Placo cases; nothing here checks its obstacle table.
  auto robot = testing::two_arms();
  for (const PlacoCase& c : placo_cases) {
    SCOPED_TRACE(c.message);
    auto placo = std::make_shared<Placo>();
    c.change(*placo);
    EXPECT_EQ(refusal([&] { LocalPlacoIKSolver(robot, placo, open_pose(*robot)); }), c.message);
  }
  // Zero or negative task weights only switch those tasks off.
  auto off = std::make_shared<Placo>();
  // -1.0 and 0.0 pass the finite-only checks for these two fields; the expected "<no error>"
  // confirms the solver is built.
  off->regularization_weight = -1.0;
  off->manipulability_weight = 0.0;
  EXPECT_EQ(refusal([&] { LocalPlacoIKSolver(robot, off, open_pose(*robot)); }), "<no error>");
}

// Errors of the QP, differential-IK and whole-body engines reach callers as the library's own
// classes, with the engine's error nested as the cause.
TEST(LocalIkErrors, EngineErrorsBecomeLibraryErrors) {
  namespace platform = plenix::platform;
  // what labels the trace, raise throws the engine's error, and is_library_kind tests for the
  // library class it must turn into.
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::function<bool(const std::exception&)> is_library_kind;
  };
  // Each predicate is a dynamic_cast on the caught std::exception, so a class derived from the
  // target also satisfies it.
  const auto is_invalid = [](const std::exception& e) { return dynamic_cast<const InvalidArgumentError*>(&e); };
  const auto is_precondition = [](const std::exception& e) { return dynamic_cast<const FailedPreconditionError*>(&e); };
  const auto is_runtime = [](const std::exception& e) { return dynamic_cast<const RuntimeError*>(&e); };
  // The mapping under test: invalid arguments stay InvalidArgumentError, diffik NoSolutionError
  // joins FailedPreconditionError, and ConfigurationLimitError and whole-body SolveError become
  // RuntimeError.
  const std::vector<Case> cases = {
      {"qp invalid argument", [] { throw platform::qp::InvalidArgumentError("QP problem: G, A and b must be finite"); },
       is_invalid},
      {"diffik invalid argument", [] { throw platform::diffik::InvalidArgumentError("bad size"); }, is_invalid},
      {"diffik precondition", [] { throw platform::diffik::FailedPreconditionError("stale"); }, is_precondition},
      {"diffik no solution", [] { throw platform::diffik::NoSolutionError("infeasible"); }, is_precondition},
      {"diffik limit", [] { throw platform::diffik::ConfigurationLimitError("outside"); }, is_runtime},
      {"whole-body invalid argument", [] { throw platform::wholebody::InvalidArgumentError("bad name"); }, is_invalid},
      {"whole-body solve", [] { throw platform::wholebody::SolveError("not solved"); }, is_runtime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string engine_message;
    // Throwing once without the wrapper records the engine's own what() text, which the converted
    // error must carry unchanged.
    try {
      c.raise();
    } catch (const std::exception& e) {
      engine_message = e.what();
    }
    try {
      // with_library_errors runs the callable and must rethrow; reaching ADD_FAILURE means the
      // error was swallowed.
      utils::with_library_errors(c.raise);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.is_library_kind(e)) << typeid(e).name();
      EXPECT_EQ(std::string(e.what()), engine_message);
      bool nested = false;
      try {
        // rethrow_if_nested throws the stored cause only if e derives from std::nested_exception;
        // otherwise nothing is thrown, nested stays false and the check fails.
        std::rethrow_if_nested(e);
      } catch (const std::exception& cause) {
        nested = std::string(cause.what()) == engine_message;
      }
      EXPECT_TRUE(nested);
    }
  }
}

}  // namespace
}  // namespace plenix::ik
