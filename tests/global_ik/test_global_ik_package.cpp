/*
 * Checks how the global IK package start-up picks its exported solver names from a probe callable.
 * A probe that throws MissingComponentError yields three names and three warnings. A probe that
 * returns yields four names and no log records. Any other exception escapes start_package. The
 * last test ties the cached name list to the build's IPOPT_AVAILABLE flag and to the solver
 * registry.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/global_ik/global_ik.hpp"

namespace gik = plenix::global_ik;

TEST(GlobalIKPackage, WithoutTheNlpSolverExportsThreeNamesAfterThreeWarnings) {
  plenix::ScopedLogCapture capture;
  const std::vector<std::string> names =
      gik::start_package([] { throw plenix::MissingComponentError("no IPOPT"); });
  EXPECT_EQ(names, (std::vector<std::string>{"GlobalHybridIKSolver", "GlobalClosedLoopIKSolver", "GlobalPinkIKSolver"}));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r.level, spdlog::level::warn);
  EXPECT_EQ(records[0].message, "Casadi dependencies not available, skipping Casadi IK solvers");
  EXPECT_NE(records[1].message.find("GlobalHybridIKSolver"), std::string::npos);
  EXPECT_NE(records[2].message.find("apt-get install coinor-libipopt-dev"), std::string::npos);
}

TEST(GlobalIKPackage, WithTheNlpSolverExportsFourNamesSilently) {
  plenix::ScopedLogCapture capture;
  EXPECT_EQ(gik::start_package([] {}),
            (std::vector<std::string>{"GlobalHybridIKSolver", "GlobalClosedLoopIKSolver", "GlobalPinkIKSolver",
                                      "GlobalCasadiJointIKSolver"}));
  EXPECT_TRUE(capture.records().empty());
  // Any other failure is not swallowed.
  EXPECT_THROW(gik::start_package([] { throw std::runtime_error("broken"); }), std::runtime_error);
}

TEST(GlobalIKPackage, ThisBuildAndTheRegistryAgree) {
  plenix::ScopedLogCapture capture;
  const auto& names = gik::exported_names();
  // Comparing addresses shows that exported_names hands back one shared list on every call, not a
  // fresh vector.
  EXPECT_EQ(&names, &gik::exported_names());
  const bool listed = names.back() == "GlobalCasadiJointIKSolver";
  EXPECT_EQ(listed, gik::IPOPT_AVAILABLE);
  EXPECT_EQ(gik::casadi_joint_solver_loaded(), gik::IPOPT_AVAILABLE);
  EXPECT_EQ(plenix::configs::is_solver_available("global_casadi_joint"), gik::IPOPT_AVAILABLE);
  // The start-up ran once, before this capture or at its first call here: either way it
  // warned at most once.
  std::size_t warnings = 0;
  // Each bool adds 0 or 1, so this counts the messages that mention the Casadi dependencies.
  for (const auto& message : capture.messages()) warnings += message.find("Casadi dependencies") != std::string::npos;
  EXPECT_LE(warnings, 1u);
}
