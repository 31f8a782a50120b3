#include "plenix/platform/diffik/configuration.hpp"

#include <stdexcept>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::platform::diffik {
namespace {

void check_size(const rigid::Model& model, const Eigen::VectorXd& q) {
  if (q.size() != model.nq()) {
    throw std::invalid_argument("Configuration vector has " + std::to_string(q.size()) + " entries, the model " +
                                std::to_string(model.nq()));
  }
}

}  // namespace

Configuration::Configuration(std::shared_ptr<const rigid::Model> model, const Eigen::VectorXd& q,
                             double safety_buffer, std::shared_ptr<const rigid::GeometryModel> collision_model)
    : model_(std::move(model)), collision_model_(std::move(collision_model)), safety_buffer_(safety_buffer) {
  if (!model_) throw std::invalid_argument("Configuration needs a model");
  if (!(safety_buffer >= 0.0)) throw std::invalid_argument("The joint-limit safety buffer must be non-negative");
  check_size(*model_, q);
  data_ = rigid::Data(*model_);
  if (collision_model_) collision_data_ = rigid::GeometryData(*collision_model_);
  q_ = q;
  update();
}

void Configuration::update() {
  rigid::frames_forward_kinematics(*model_, data_, q_);
  if (!collision_model_) return;
  if (collision_data_.oMg.size() != collision_model_->ngeoms() ||
      collision_data_.distance_results.size() != collision_model_->npairs()) {
    collision_data_.resize(*collision_model_);
  }
  rigid::update_geometry_placements(*model_, data_, *collision_model_, collision_data_);
  rigid::compute_distances(*collision_model_, collision_data_);
}

void Configuration::update(const Eigen::VectorXd& q) {
  check_size(*model_, q);
  q_ = q;
  update();
}

Eigen::VectorXd Configuration::integrate(const Eigen::VectorXd& v, double dt) const {
  if (v.size() != model_->nv()) throw std::invalid_argument("Velocity vector size does not match the model");
  return rigid::integrate(*model_, q_, v * dt);
}

rigid::FrameIndex Configuration::frame_id(const std::string& frame_name) const {
  const rigid::FrameIndex id = model_->get_frame_id(frame_name);
  if (id >= model_->nframes()) throw std::invalid_argument("Frame '" + frame_name + "' not found in the model");
  return id;
}

const rigid::SE3& Configuration::frame_placement(rigid::FrameIndex frame) const {
  model_->check_frame_index(frame);
  return data_.oMf[frame];
}

void Configuration::frame_jacobian(rigid::FrameIndex frame, rigid::ReferenceFrame reference,
                                   Eigen::Ref<Eigen::MatrixXd> J) const {
  rigid::get_frame_jacobian(*model_, data_, frame, reference, J);
}

bool Configuration::within_limits(double tolerance) const {
  return (q_.array() >= model_->lower_position_limit.array() - tolerance).all() &&
         (q_.array() <= model_->upper_position_limit.array() + tolerance).all();
}

}  // namespace plenix::platform::diffik
