#pragma once

#include <filesystem>
#include <vector>

#include "plenix/global_ik/chart_sink.hpp"

namespace plenix::global_ik {

/// Writes each shown figure as a standalone SVG file at `path` (overwritten): orthographic
/// view from the layout's elevation and azimuth, every axis scaled to the box aspect,
/// legend to the right of the plot. Never opens a window.
class SvgChartSink : public ChartSink {
 public:
  explicit SvgChartSink(std::filesystem::path path);

  void begin(double width_in, double height_in) override;
  void scatter(const Points3& points, const PointStyle& style) override;
  void line(const Points3& points, const LineStyle& style) override;
  /// Writes the file; RuntimeError when it cannot be written.
  void show(const ChartLayout& layout) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Item {
    Points3 points;
    bool is_line = false;
    PointStyle point_style;
    LineStyle line_style;
  };
  std::filesystem::path path_;
  double width_in_ = 16.0;
  double height_in_ = 12.0;
  std::vector<Item> items_;
};

}  // namespace plenix::global_ik
