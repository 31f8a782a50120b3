#pragma once

// A small 3-D chart interface: scatter points and polylines with matplotlib-style names for
// colours ("darkred"), markers ("^", "o", "*") and line styles ("--", "-").

#include <Eigen/Core>
#include <array>
#include <string>

namespace plenix::global_ik {

using Points3 = Eigen::Matrix<double, Eigen::Dynamic, 3>;

struct PointStyle {
  std::string color;
  std::string marker;  ///< "^", "o" or "*"
  double size = 36.0;  ///< marker area in points^2
  std::string edge_color;
  double edge_width = 1.0;
  double alpha = 1.0;
  std::string label;   ///< legend entry; empty for none
};

struct LineStyle {
  std::string color;
  std::string style = "-";  ///< "-" solid, "--" dashed
  double width = 1.0;
  double alpha = 1.0;
  std::string label;
};

/// Labels, title, legend placement and view of a finished chart.
struct ChartLayout {
  std::array<std::string, 3> axis_labels{"X (m)", "Y (m)", "Z (m)"};
  double axis_label_font_size = 12.0;
  std::string title;
  double title_font_size = 14.0;
  bool title_bold = true;
  /// Legend corner in axes coordinates (1.05, 1): just right of the plot, top aligned.
  std::array<double, 2> legend_anchor{1.05, 1.0};
  std::string legend_location = "upper left";
  double legend_font_size = 10.0;
  std::array<double, 3> box_aspect{1.0, 1.0, 1.0};
  double elevation_deg = 20.0;
  double azimuth_deg = 45.0;
};

/// Receives one figure: begin, then items in drawing order, then show.
class ChartSink {
 public:
  virtual ~ChartSink() = default;
  virtual void begin(double width_in, double height_in) = 0;
  virtual void scatter(const Points3& points, const PointStyle& style) = 0;
  virtual void line(const Points3& points, const LineStyle& style) = 0;
  virtual void show(const ChartLayout& layout) = 0;
};

}  // namespace plenix::global_ik
