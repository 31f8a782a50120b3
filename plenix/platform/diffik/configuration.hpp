#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::diffik {

/// A joint configuration with the kinematic quantities of the step computed at it:
/// frame placements and, with a collision model, the distance of every pair.
///
/// The models are shared; the data buffers are the configuration's own, so other
/// users of the models (collision checks of candidates, FK elsewhere) never see or
/// disturb them.
class Configuration {
 public:
  /// Throws InvalidArgumentError when q has not nq entries or the buffer is negative.
  Configuration(std::shared_ptr<const rigid::Model> model, const Eigen::VectorXd& q, double safety_buffer = 0.0,
                std::shared_ptr<const rigid::GeometryModel> collision_model = nullptr);

  /// Recomputes frame placements and pair distances at the current vector (the
  /// collision buffers follow a collision model that has changed since).
  void update();
  /// Makes q current and recomputes; a vector of the wrong size is rejected
  /// (InvalidArgumentError) and the configuration stays as it was.
  void update(const Eigen::VectorXd& q);

  const Eigen::VectorXd& q() const { return q_; }
  /// The vector reached from q by velocity v over dt; the configuration is unchanged.
  Eigen::VectorXd integrate(const Eigen::VectorXd& v, double dt) const;

  const rigid::Model& model() const { return *model_; }
  const std::shared_ptr<const rigid::Model>& shared_model() const { return model_; }
  const rigid::Data& data() const { return data_; }
  double safety_buffer() const { return safety_buffer_; }

  /// The collision model, or null without one.
  const rigid::GeometryModel* collision_model() const { return collision_model_.get(); }
  const std::shared_ptr<const rigid::GeometryModel>& shared_collision_model() const { return collision_model_; }
  /// Placements and distance results at q (empty without a collision model).
  const rigid::GeometryData& collision_data() const { return collision_data_; }
  /// Number of collision pairs (0 without a collision model).
  std::size_t num_collision_pairs() const { return collision_model_ ? collision_model_->npairs() : 0; }
  /// False when the shared collision model changed after the last update (objects or pairs
  /// added or removed, a world-fixed object moved): the placements and distances held here
  /// then describe the old model, and update() must run before they are used.
  bool collision_data_current() const;

  /// Index of a frame; InvalidArgumentError when the model has none of that name.
  rigid::FrameIndex frame_id(const std::string& frame_name) const;
  /// World placement of a frame at q.
  const rigid::SE3& frame_placement(rigid::FrameIndex frame) const;
  /// 6 x nv frame Jacobian at q.
  void frame_jacobian(rigid::FrameIndex frame, rigid::ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J) const;

  /// True when every coordinate lies within the model's position limits.
  bool within_limits(double tolerance = 0.0) const;

 private:
  std::shared_ptr<const rigid::Model> model_;
  rigid::Data data_;
  std::shared_ptr<const rigid::GeometryModel> collision_model_;
  rigid::GeometryData collision_data_;
  std::vector<rigid::CollisionPair> pairs_;  // the pair list of the last update
  Eigen::VectorXd q_;
  double safety_buffer_;
};

}  // namespace plenix::platform::diffik
