// The hot paths must not touch the heap after their first call on a thread (which sets up
// the thread's depth workspace): counts allocations made while a probe is armed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/collision_query.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "test_helpers.hpp"

namespace {
// Per thread, so allocations by other threads while the probe is armed are not counted; the shared
// counter is atomic.
thread_local bool armed = false;
std::atomic<int> allocations{0};
}  // namespace

// Replaces the global operator new for the whole test binary; a zero-byte request asks malloc for
// one byte so it does not come back null, and failure throws bad_alloc as the standard form does.
void* operator new(std::size_t size) {
  if (armed) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both the unsized and sized deletes pair with the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace rigid = plenix::platform::rigid;

TEST(HotPaths, DoNotAllocate) {
  // Models, data, the Jacobian buffer and the query are all built before arming, so only the calls
  // under test are counted.
  rigid::Models m = rigid::build_models_from_urdf(rigid_test::fixture("two_arm_torso.urdf"));
  m.geometry_model.add_all_collision_pairs();
  rigid::remove_collision_pairs(m.model, m.geometry_model, rigid_test::fixture("two_arm_torso.srdf"));
  rigid::Data data(m.model);
  rigid::GeometryData gd(m.geometry_model);
  Eigen::MatrixXd J(6, m.model.nv());
  const Eigen::VectorXd q = Eigen::VectorXd::Constant(m.model.nq(), 0.2);
  const rigid::FrameIndex ee = m.model.get_frame_id("L_ee");
  rigid::CollisionQuery query(m.model, m.geometry_model, gd, 0.02);

  // Overlapping shapes: the depth from the polytope, and near a cylinder's axis the search
  // over directions after it.
  rigid::GeometryModel shapes;
  shapes.add_geometry_object(rigid::GeometryObject("box", 0, 0, rigid::SE3(), rigid::Box{Eigen::Vector3d(0.2, 0.1, 0.3)}));
  shapes.add_geometry_object(rigid::GeometryObject("cylinder", 1, 0, rigid::SE3(), rigid::Cylinder{0.14, 0.29}));
  shapes.add_geometry_object(rigid::GeometryObject("capsule", 2, 0, rigid::SE3(), rigid::Capsule{4.3e-05, 9.1e-05}));
  shapes.add_collision_pair({0, 1});
  shapes.add_collision_pair({1, 2});
  rigid::GeometryData shapes_data(shapes);
  shapes_data.oMg = {rigid_test::pose(0.05, 0.02, 0.0, 0.3, 0.2, 0.1), rigid::SE3(),
                     rigid_test::pose(1.0e-05, -4.6e-07, -6.5e-06, -2.7, 0.65, 1.66)};
  shapes_data.set_security_margins(-0.001);
  rigid::compute_distances(shapes, shapes_data);  // the thread's first depth query
  // These checks confirm the pairs really overlap, so the depth path ran and set up its workspace
  // before counting starts.
  ASSERT_LT(shapes_data.distance_results[0].min_distance, 0.0);
  ASSERT_LT(shapes_data.distance_results[1].min_distance, -0.1);

  // The probe sees allocations.
  armed = true;
  // Building a Data is expected to allocate; a nonzero count shows the replaced operator new is in
  // use, so the zero checked later means something.
  const rigid::Data probe(m.model);
  armed = false;
  ASSERT_GT(allocations.load(), 0);
  ASSERT_EQ(probe.oMf.size(), m.model.nframes());
  // Cleared so the probe's own allocations do not count against the hot paths.
  allocations = 0;

  armed = true;
  // Every call writes into data, J, gd or query built earlier.
  rigid::frames_forward_kinematics(m.model, data, q);
  rigid::compute_frame_jacobian(m.model, data, q, ee, rigid::ReferenceFrame::LOCAL, J);
  rigid::get_frame_jacobian(m.model, data, ee, rigid::ReferenceFrame::WORLD, J);
  rigid::get_point_jacobian(m.model, data, 5, Eigen::Vector3d(0.1, 0.2, 0.3), J);
  rigid::compute_collisions(m.model, data, m.geometry_model, gd, q, false);
  rigid::compute_distances(m.model, data, m.geometry_model, gd, q);
  // Many configurations go through one query, so a per-call allocation anywhere in it would show.
  for (double s = -1.0; s <= 1.0; s += 0.1) query.collides(Eigen::VectorXd::Constant(m.model.nq(), s));
  // A second depth query on the same shapes, now counted, must reuse what the first one set up.
  rigid::compute_distances(shapes, shapes_data);
  rigid::compute_collisions(shapes, shapes_data);
  armed = false;
  EXPECT_EQ(allocations.load(), 0);
}
