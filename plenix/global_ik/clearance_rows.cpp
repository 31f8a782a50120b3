/*
 * Builds least-squares rows that push close collision pairs apart. The first overload keeps each
 * active pair whose stored minimum distance is below the clearance, sizes both outputs to that
 * count, and fills one value and one Jacobian row per pair from the pair's witness points and
 * normal. The second overload recomputes the distances at q and then hands over to the first,
 * which only reads distance results and joint placements as they stand.
 */
#include "plenix/global_ik/clearance_rows.hpp"

#include <vector>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/jacobian.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

void clearance_rows(const rigid::Model& model, const rigid::Data& data, const rigid::GeometryModel& geometry,
                    const rigid::GeometryData& geometry_data, double clearance, Eigen::VectorXd& values,
                    Eigen::MatrixXd& jacobian) {
  // Pair indices are kept in ascending order, so row order follows pair order. An inactive pair
  // never makes a row, however close it is.
  std::vector<rigid::PairIndex> close;
  for (rigid::PairIndex k = 0; k < geometry.npairs(); ++k) {
    if (!geometry_data.active_collision_pairs[k]) continue;
    if (geometry_data.distance_results[k].min_distance < clearance) close.push_back(k);
  }
  const auto rows = static_cast<Eigen::Index>(close.size());
  values.resize(rows);
  // With no close pairs, values is empty and jacobian is 0 x nv.
  jacobian.setZero(rows, model.nv());
  // Scratch 6 x nv point Jacobians are reused for every row; only their top three (linear) rows
  // are read.
  Eigen::MatrixXd point_a(6, model.nv()), point_b(6, model.nv());
  for (Eigen::Index row = 0; row < rows; ++row) {
    const rigid::PairIndex k = close[static_cast<std::size_t>(row)];
    const rigid::CollisionPair& pair = geometry.collision_pairs[k];
    const rigid::DistanceResult& result = geometry_data.distance_results[k];
    // This value is positive inside the clearance: a clearance of 0.05 and a distance of 0.02 give
    // 0.03.
    values(row) = clearance - result.min_distance;
    // d = normal . (p_b - p_a), each witness point moving with its body.
    rigid::get_point_jacobian(model, data, geometry.geometry_objects[pair.first].parent_joint, result.nearest_points[0],
                              point_a);
    rigid::get_point_jacobian(model, data, geometry.geometry_objects[pair.second].parent_joint,
                              result.nearest_points[1], point_b);
    // Since value = clearance - d, its derivative is -n^T (J_b - J_a) over the linear parts.
    jacobian.row(row).noalias() = -result.normal.transpose() * (point_b.topRows<3>() - point_a.topRows<3>());
  }
}

void clearance_rows(const rigid::Model& model, rigid::Data& data, const rigid::GeometryModel& geometry,
                    rigid::GeometryData& geometry_data, const Eigen::VectorXd& q, double clearance,
                    Eigen::VectorXd& values, Eigen::MatrixXd& jacobian) {
  // Distances must be current before the rows are built, because the first overload reads them
  // unchanged.
  rigid::compute_distances(model, data, geometry, geometry_data, q);
  clearance_rows(model, data, geometry, geometry_data, clearance, values, jacobian);
}

}  // namespace plenix::global_ik
