/*
 * Renders a 3-D chart as a standalone SVG file. begin sets the figure size and clears the
 * collected items, scatter and line only append items, and show projects everything
 * orthographically, draws the box, axis labels, items and legend, then writes the file. show does
 * not clear items, so calling it again without begin redraws the same items.
 */
#include "plenix/global_ik/svg_chart_sink.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "plenix/core/errors.hpp"

namespace plenix::global_ik {
namespace {

constexpr double kPixelsPerInch = 96.0;
// 96 pixels per inch over 72 points per inch makes 1 pt about 1.333 px; font sizes, widths and
// marker sizes arrive in points.
constexpr double kPixelsPerPoint = kPixelsPerInch / 72.0;

// Escapes the characters that would break SVG text or attribute values; single quotes pass through
// since every attribute here is double-quoted.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Marker outline centred at (x, y) with area `size` points^2.
std::string marker_svg(const std::string& marker, double x, double y, double size, const std::string& attributes) {
  // size is an area in points squared, so the radius is half its square root: size 36 gives 3 pt,
  // which is 4 px.
  const double r = std::sqrt(size) / 2.0 * kPixelsPerPoint;
  if (marker == "o") return fmt::format("<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"{:.2f}\" {}/>", x, y, r, attributes);
  std::string points;
  if (marker == "^") {
    for (int k = 0; k < 3; ++k) {
      // Starts at -90 degrees, straight up since SVG y grows downward, so the triangle points up.
      const double a = -std::numbers::pi / 2 + k * 2 * std::numbers::pi / 3;
      points += fmt::format("{:.2f},{:.2f} ", x + r * std::cos(a), y + r * std::sin(a));
    }
  } else {  // "*": five-pointed star
    for (int k = 0; k < 10; ++k) {
      const double a = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
      // Vertices alternate between the full radius and 0.4 of it, giving five points from ten
      // vertices.
      const double radius = k % 2 == 0 ? r : r * 0.4;
      points += fmt::format("{:.2f},{:.2f} ", x + radius * std::cos(a), y + radius * std::sin(a));
    }
  }
  // Any marker other than "o" and "^" takes the star branch.
  return fmt::format("<polygon points=\"{}\" {}/>", points, attributes);
}

std::string point_attributes(const PointStyle& s) {
  return fmt::format("fill=\"{}\" stroke=\"{}\" stroke-width=\"{:.2f}\" opacity=\"{}\"", escape(s.color),
                     escape(s.edge_color), s.edge_width * kPixelsPerPoint, s.alpha);
}

std::string line_attributes(const LineStyle& s) {
  // Only "--" is dashed, with dashes 3.7 and gaps 1.6 times the width; every other style draws
  // solid.
  std::string dash = s.style == "--" ? fmt::format(" stroke-dasharray=\"{:.1f},{:.1f}\"", 3.7 * s.width, 1.6 * s.width) : "";
  return fmt::format("fill=\"none\" stroke=\"{}\" stroke-width=\"{:.2f}\" opacity=\"{}\"{}", escape(s.color),
                     s.width * kPixelsPerPoint, s.alpha, dash);
}

}  // namespace

SvgChartSink::SvgChartSink(std::filesystem::path path) : path_(std::move(path)) {}

void SvgChartSink::begin(double width_in, double height_in) {
  width_in_ = width_in;
  height_in_ = height_in;
  items_.clear();
}

void SvgChartSink::scatter(const Points3& points, const PointStyle& style) {
  items_.push_back({points, false, style, {}});
}

void SvgChartSink::line(const Points3& points, const LineStyle& style) { items_.push_back({points, true, {}, style}); }

void SvgChartSink::show(const ChartLayout& layout) {
  const double width = width_in_ * kPixelsPerInch, height = height_in_ * kPixelsPerInch;
  // Plot area: left part of the figure; the legend sits to its right.
  const double plot_left = 0.05 * width, plot_top = 0.08 * height;
  // A square plot area, limited by whichever of width or height is tighter.
  const double plot_size = std::min(0.62 * width, 0.84 * height);

  // Data box, each axis scaled to its share of the box aspect.
  Eigen::RowVector3d lo = Eigen::RowVector3d::Constant(-1.0), hi = Eigen::RowVector3d::Constant(1.0);
  // Without any points the box keeps its span of -1 to 1 on every axis.
  bool any = false;
  for (const Item& item : items_) {
    if (item.points.rows() == 0) continue;
    const Eigen::RowVector3d mn = item.points.colwise().minCoeff(), mx = item.points.colwise().maxCoeff();
    lo = any ? lo.cwiseMin(mn) : mn;
    hi = any ? hi.cwiseMax(mx) : mx;
    any = true;
  }
  // Clamping keeps a flat axis, with all points at one value, from dividing by zero.
  const Eigen::RowVector3d span = (hi - lo).cwiseMax(1e-9);
  const Eigen::RowVector3d aspect(layout.box_aspect[0], layout.box_aspect[1], layout.box_aspect[2]);
  auto to_box = [&](const Eigen::RowVector3d& p) -> Eigen::Vector3d {
    // Maps the data box onto a box centred at the origin whose side lengths are the box_aspect
    // values.
    return ((p - lo).cwiseQuotient(span).cwiseProduct(aspect) - aspect / 2).transpose();
  };
  // Orthographic camera: azimuth about z, elevation above the x-y plane.
  const double az = layout.azimuth_deg * std::numbers::pi / 180.0, el = layout.elevation_deg * std::numbers::pi / 180.0;
  // right and up are orthonormal screen axes for azimuth az and elevation el; az = el = 0 gives
  // right = +y and up = +z.
  const Eigen::Vector3d right(-std::sin(az), std::cos(az), 0.0);
  const Eigen::Vector3d up(-std::sin(el) * std::cos(az), -std::sin(el) * std::sin(az), std::cos(el));
  // The box diagonal: no projection exceeds half of it, so the whole box fits in the plot square.
  const double extent = aspect.norm();
  auto screen = [&](const Eigen::Vector3d& b) {
    // SVG y grows downward, hence the minus on the up component.
    return Eigen::Vector2d(plot_left + plot_size * (0.5 + b.dot(right) / extent),
                           plot_top + plot_size * (0.5 - b.dot(up) / extent));
  };

  std::ostringstream svg;
  svg << fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:.0f}\" height=\"{:.0f}\" viewBox=\"0 0 {:.0f} {:.0f}\">\n",
      width, height, width, height);
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" font-family=\"sans-serif\" "
                     "font-size=\"{:.1f}\"{}>{}</text>\n",
                     plot_left + plot_size / 2, plot_top - 0.02 * height, layout.title_font_size * kPixelsPerPoint,
                     layout.title_bold ? " font-weight=\"bold\"" : "", escape(layout.title));

  // Box edges and axis labels.
  const Eigen::Vector3d half = aspect.transpose() / 2;
  for (int axis = 0; axis < 3; ++axis) {
    // Four edges run parallel to each axis: the two bits of corner put the other two coordinates
    // at their low or high half, twelve edges in all.
    for (int corner = 0; corner < 4; ++corner) {
      Eigen::Vector3d a = -half, b;
      const int i = (axis + 1) % 3, j = (axis + 2) % 3;
      if (corner & 1) a(i) = half(i);
      if (corner & 2) a(j) = half(j);
      b = a;
      b(axis) = half(axis);
      const Eigen::Vector2d sa = screen(a), sb = screen(b);
      svg << fmt::format("<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#b0b0b0\" "
                         "stroke-width=\"1\"/>\n",
                         sa.x(), sa.y(), sb.x(), sb.y());
    }
    Eigen::Vector3d mid = -half;
    mid(axis) = 0.0;
    // The label sits beside the low-corner edge, pushed outward by 15 percent.
    const Eigen::Vector2d at = screen(mid * 1.15);
    svg << fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" font-family=\"sans-serif\" "
                       "font-size=\"{:.1f}\">{}</text>\n",
                       at.x(), at.y(), layout.axis_label_font_size * kPixelsPerPoint,
                       escape(layout.axis_labels[static_cast<std::size_t>(axis)]));
  }

  // Items are drawn in insertion order, so later ones appear on top.
  for (const Item& item : items_) {
    if (item.is_line) {
      std::string points;
      for (Eigen::Index r = 0; r < item.points.rows(); ++r) {
        const Eigen::Vector2d s = screen(to_box(item.points.row(r)));
        points += fmt::format("{:.2f},{:.2f} ", s.x(), s.y());
      }
      svg << fmt::format("<polyline points=\"{}\" {}/>\n", points, line_attributes(item.line_style));
    } else {
      for (Eigen::Index r = 0; r < item.points.rows(); ++r) {
        const Eigen::Vector2d s = screen(to_box(item.points.row(r)));
        svg << marker_svg(item.point_style.marker, s.x(), s.y(), item.point_style.size,
                          point_attributes(item.point_style))
            << "\n";
      }
    }
  }

  // Legend: upper-left corner at the anchor, in axes coordinates of the plot area.
  const double font = layout.legend_font_size * kPixelsPerPoint, row = 2.2 * font;
  const double legend_x = plot_left + layout.legend_anchor[0] * plot_size;
  // legend_anchor is a fraction of the plot square with y measured upward; the first row's centre
  // sits half a row below the anchor.
  double legend_y = plot_top + (1.0 - layout.legend_anchor[1]) * plot_size + row / 2;
  for (const Item& item : items_) {
    const std::string& label = item.is_line ? item.line_style.label : item.point_style.label;
    // Unlabelled items get no legend row.
    if (label.empty()) continue;
    if (item.is_line) {
      svg << fmt::format("<polyline points=\"{:.1f},{:.1f} {:.1f},{:.1f}\" {}/>\n", legend_x, legend_y,
                         legend_x + 2.5 * font, legend_y, line_attributes(item.line_style));
    } else {
      PointStyle small = item.point_style;
      // Legend markers are capped at 120 points squared so large scatter markers stay within their
      // row.
      small.size = std::min(small.size, 120.0);
      svg << marker_svg(small.marker, legend_x + 1.25 * font, legend_y, small.size, point_attributes(small)) << "\n";
    }
    svg << fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-family=\"sans-serif\" font-size=\"{:.1f}\" "
                       "dominant-baseline=\"middle\">{}</text>\n",
                       legend_x + 3.2 * font, legend_y, font, escape(label));
    legend_y += row;
  }
  svg << "</svg>\n";

  std::ofstream file(path_);
  file << svg.str();
  // Truncates any existing file; the stream state is checked after writing, so a failed open or a
  // failed write both raise.
  if (!file) throw RuntimeError("Could not write the chart to " + path_.string());
}

}  // namespace plenix::global_ik
