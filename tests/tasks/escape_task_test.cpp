/*
 * Checks the task that moves the robot out of self-collision, on a seeded robot stage with 200
 * samples. The fixture finds a configuration just inside collision by bisecting between a seeded
 * random colliding sample and the free initial state. The tests cover a free start, an escape that
 * leaves the manager's joints untouched, the refinement search and its preconditions, and both
 * zero samples and invalid options.
 */
#include "plenix/tasks/move_out_of_self_collision_task.hpp"

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "tests/support/robot_stage.hpp"

namespace plenix::tasks {
namespace {

class EscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed makes the task's sampling repeat from run to run.
    seed_random(7);
    manager = std::make_shared<MotionManager>(test_support::robot_stage_only());
    task = std::make_unique<MoveOutOfSelfCollisionTask>(
        MoveOutOfSelfCollisionTask::Options{.motion_manager = manager, .num_samples = 200});
  }

  // A colliding configuration just inside the collision boundary: a seeded random colliding
  // sample, bisected towards the free initial configuration.
  JointMap overlapping_hands() {
    auto& robot = *manager->pin_robot();
    const auto names = utils::get_joint_names(robot);
    const auto limits = utils::get_joint_position_limits(robot);
    Eigen::VectorXd low(static_cast<Eigen::Index>(names.size())), high(low.size());
    Eigen::Index i = 0;
    // The bounds are filled in the order the limits table iterates. The joint-name order used when
    // building the map below is taken to match it.
    for (const auto& [name, bounds] : limits) {
      low[i] = bounds.first;
      high[i++] = bounds.second;
    }
    // Reseeding here means every call draws the same colliding sample, whatever the task consumed
    // earlier.
    seed_random(11);
    Eigen::VectorXd colliding = uniform_random(low, high);
    while (!collides_at(colliding)) colliding = uniform_random(low, high);
    Eigen::VectorXd free = manager->get_joint_pos();
    // Each step keeps `colliding` in collision and `free` out of it. After 30 halvings the gap is
    // the first gap divided by 2^30, roughly a billionth of it.
    for (int k = 0; k < 30; ++k) {
      const Eigen::VectorXd mid = (colliding + free) / 2;
      (collides_at(mid) ? colliding : free) = mid;
    }
    JointMap q;
    for (std::size_t j = 0; j < names.size(); ++j) q.insert_or_assign(names[j], colliding[static_cast<Eigen::Index>(j)]);
    return q;
  }

  bool collides_at(const Eigen::VectorXd& q) { return task->check_self_collision(q).is_collision_present; }

  // This takes a joint map and converts it to a configuration vector; collides_at takes the vector
  // directly.
  bool collides(const JointMap& q) {
    return task->check_self_collision(utils::get_qpos_from_joint_dict(*manager->pin_robot(), q)).is_collision_present;
  }

  std::shared_ptr<MotionManager> manager;
  std::unique_ptr<MoveOutOfSelfCollisionTask> task;
};

TEST_F(EscapeTest, FreeStartReturnsTheCurrentStateUnsearched) {
  ScopedLogCapture logs;
  // The result unpacks into: whether the start collided, whether a free configuration was found,
  // and the configuration returned.
  const auto [was_colliding, ok, q] = task->run();
  EXPECT_FALSE(was_colliding);
  EXPECT_TRUE(ok);
  EXPECT_EQ(q, manager->get_joint_pos_dict());
  EXPECT_TRUE(logs.contains("No self collision detected at initial state."));
}

TEST_F(EscapeTest, EscapesOverlappingHandsWithoutMovingTheManager) {
  const JointMap start = overlapping_hands();
  manager->set_joint_pos(start);
  ASSERT_TRUE(collides(start)) << "the fixture must start in collision";
  const Eigen::VectorXd before = manager->get_joint_pos();
  const auto [was_colliding, ok, q] = task->run();
  EXPECT_TRUE(was_colliding);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(collides(q));
  EXPECT_TRUE(utils::is_joints_within_limits(*manager->pin_robot(), q));
  // The task only plans, so the manager's joints must be exactly as they were.
  EXPECT_EQ(manager->get_joint_pos(), before);
}

TEST_F(EscapeTest, RefinementStepsAndPreconditions) {
  const JointMap free = manager->get_joint_pos_dict();
  const JointMap start = overlapping_hands();
  manager->set_joint_pos(start);
  // Both arguments are the colliding start here, so the goal is in collision and the call is
  // refused.
  EXPECT_THROW(task->find_first_collision_free_configuration(manager->get_joint_pos_dict(), start),
               InvalidArgumentError);  // colliding goal
  ScopedLogCapture logs;
  const JointMap found = task->find_first_collision_free_configuration(start, free);
  EXPECT_FALSE(collides(found));
  bool step_line = false;
  // Calling rfind at position 0 is a prefix test on each captured message.
  for (const auto& m : logs.messages()) step_line |= m.rfind("Found collision-free configuration at ", 0) == 0;
  EXPECT_TRUE(step_line);
  try {
    // A start that is already free breaks the precondition and throws the exact message below.
    task->find_first_collision_free_configuration(free, free);
    FAIL();
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Start configuration is not in collision.");
  }
}

TEST_F(EscapeTest, NoSamplesAndBadOptions) {
  manager->set_joint_pos(overlapping_hands());
  // With zero samples nothing is searched. The run fails, returns the current state, and logs a
  // least collision distance of -inf.
  MoveOutOfSelfCollisionTask none({.motion_manager = manager, .num_samples = 0});
  ScopedLogCapture logs;
  const auto [was_colliding, ok, q] = none.run();
  EXPECT_TRUE(was_colliding);
  EXPECT_FALSE(ok);
  EXPECT_EQ(q, manager->get_joint_pos_dict());
  EXPECT_TRUE(logs.contains("Using configuration with least collision distance: -inf"));
  EXPECT_TRUE(logs.contains("Failed to find collision-free configuration"));
  // A negative sample count or a negative range_size is refused at construction.
  EXPECT_THROW(MoveOutOfSelfCollisionTask({.motion_manager = manager, .num_samples = -1}), InvalidArgumentError);
  EXPECT_THROW(MoveOutOfSelfCollisionTask({.motion_manager = manager, .range_size = -0.1}), InvalidArgumentError);
}

}  // namespace
}  // namespace plenix::tasks
