/*
 * Holds one joint vector together with its own kinematic buffers. update() runs forward kinematics
 * and then, given a collision model, geometry placements and pair distances. Because the collision
 * model is shared and may change, pairs_ records the pair list used by the last update. update()
 * rebuilds the collision buffers when the pair list or object count has changed, and
 * collision_data_current() reports whether they still match the model. Callers must call update()
 * after changing the model before they read distances.
 */
#include "plenix/platform/diffik/configuration.hpp"

#include <algorithm>

#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::platform::diffik {
namespace {

void check_size(const rigid::Model& model, const Eigen::VectorXd& q) {
  if (q.size() != model.nq()) {
    throw InvalidArgumentError("Configuration vector has " + std::to_string(q.size()) + " entries, the model " +
                                std::to_string(model.nq()));
  }
}

// Same pairs in the same order, each with the same first and second object.
bool same_pairs(const std::vector<rigid::CollisionPair>& a, const std::vector<rigid::CollisionPair>& b) {
  // The four-iterator form returns false when the lists differ in length.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second == y.second;
  });
}

}  // namespace

Configuration::Configuration(std::shared_ptr<const rigid::Model> model, const Eigen::VectorXd& q,
                             double safety_buffer, std::shared_ptr<const rigid::GeometryModel> collision_model)
    : model_(std::move(model)), collision_model_(std::move(collision_model)), safety_buffer_(safety_buffer) {
  if (!model_) throw InvalidArgumentError("Configuration needs a model");
  // The negated test also rejects NaN; an infinite buffer passes.
  if (!(safety_buffer >= 0.0)) throw InvalidArgumentError("The joint-limit safety buffer must be non-negative");
  check_size(*model_, q);
  data_ = rigid::Data(*model_);
  if (collision_model_) collision_data_ = rigid::GeometryData(*collision_model_);
  // q_ is set only after all checks, so a throwing constructor stores nothing.
  q_ = q;
  update();
}

void Configuration::update() {
  rigid::frames_forward_kinematics(*model_, data_, q_);
  if (!collision_model_) return;
  const rigid::GeometryModel& geometry = *collision_model_;
  // pairs_ starts empty, so the first update of a model that has pairs rebuilds the buffers. Later
  // updates rebuild only when pairs or objects were added or removed.
  if (!same_pairs(pairs_, geometry.collision_pairs) || collision_data_.oMg.size() != geometry.ngeoms()) {
    collision_data_.resize(geometry);
    pairs_ = geometry.collision_pairs;
  }
  // The order matters: placements need the joint placements that frames_forward_kinematics just
  // wrote to data_, and distances need those placements.
  rigid::update_geometry_placements(*model_, data_, geometry, collision_data_);
  rigid::compute_distances(geometry, collision_data_);
}

bool Configuration::collision_data_current() const {
  if (!collision_model_) return true;
  const rigid::GeometryModel& geometry = *collision_model_;
  if (collision_data_.oMg.size() != geometry.ngeoms() || !same_pairs(pairs_, geometry.collision_pairs)) return false;
  // Objects on the robot's joints move only with q; world-fixed ones (obstacles) may be moved.
  for (rigid::GeometryIndex i = 0; i < geometry.ngeoms(); ++i) {
    const rigid::GeometryObject& object = geometry.geometry_objects[i];
    // Joint 0 is the world, so these objects follow only their own placement; any exact mismatch
    // means an obstacle was moved after the last update.
    if (object.parent_joint == 0 && !(collision_data_.oMg[i] == data_.oMi[0] * object.placement)) return false;
  }
  return true;
}

void Configuration::update(const Eigen::VectorXd& q) {
  // The size check comes before the assignment, so a rejected vector leaves q_ and every buffer
  // unchanged.
  check_size(*model_, q);
  q_ = q;
  update();
}

Eigen::VectorXd Configuration::integrate(const Eigen::VectorXd& v, double dt) const {
  if (v.size() != model_->nv()) throw InvalidArgumentError("Velocity vector size does not match the model");
  // The step v * dt is integrated on the configuration space, so nq may differ from nv.
  return rigid::integrate(*model_, q_, v * dt);
}

rigid::FrameIndex Configuration::frame_id(const std::string& frame_name) const {
  // Any index at or past nframes is treated as "no such frame".
  const rigid::FrameIndex id = model_->get_frame_id(frame_name);
  if (id >= model_->nframes()) throw InvalidArgumentError("Frame '" + frame_name + "' not found in the model");
  return id;
}

const rigid::SE3& Configuration::frame_placement(rigid::FrameIndex frame) const {
  model_->check_frame_index(frame);
  return data_.oMf[frame];
}

void Configuration::frame_jacobian(rigid::FrameIndex frame, rigid::ReferenceFrame reference,
                                   Eigen::Ref<Eigen::MatrixXd> J) const {
  // Reads data_, so the Jacobian belongs to the q of the last update.
  rigid::get_frame_jacobian(*model_, data_, frame, reference, J);
}

bool Configuration::within_limits(double tolerance) const {
  // The tolerance widens both bounds: with an upper limit of 1.0 and a tolerance of 0.02, q = 1.01
  // still counts as within the limits.
  return (q_.array() >= model_->lower_position_limit.array() - tolerance).all() &&
         (q_.array() <= model_->upper_position_limit.array() + tolerance).all();
}

}  // namespace plenix::platform::diffik
