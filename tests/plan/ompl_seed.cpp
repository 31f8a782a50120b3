/*
 * Registers a global gtest environment whose setup seeds OMPL with 7 before any test runs.
 */
#include "plan_test_support.hpp"
#include "plenix/plan/plan.hpp"

namespace plenix::plan::testing {

void SeedOMPLEnvironment::SetUp() { seed_ompl(7); }

namespace {
[[maybe_unused]] ::testing::Environment* const seeded = ::testing::AddGlobalTestEnvironment(new SeedOMPLEnvironment);
}

}  // namespace plenix::plan::testing
