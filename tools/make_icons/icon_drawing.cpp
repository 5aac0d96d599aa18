#include "tools/make_icons/icon_drawing.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace glintmere::tools {
namespace {

struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Geometry in units of the icon's side unless said otherwise.
// A superellipse |x|^n + |y|^n = 1 gives the continuous, "squircle" corner of desktop app icons;
// n = 5 keeps the sides long and straight while the corners stay clear of the square's corners.
constexpr double squircle_exponent = 5.0;
constexpr int squircle_points = 1024;

struct Point {
  double x;
  double y;
};
// The line the start page draws, on its 64-unit grid centred on (32, 32): level from the left,
// down to the dip below the centre, up again and level to the right.
constexpr Point mark_on_grid[] = {{6, 24}, {18, 24}, {32, 40}, {46, 24}, {58, 24}};
constexpr double grid_centre = 32.0;
constexpr double grid_level = 24.0;
// The line spans 52 grid units; it takes 64% of the icon's width, inside the curved sides.
constexpr double mark_scale = 0.64 / 52.0;
constexpr double mark_width = 0.08;

// Stroke width and vertical shift in pixels. The width is rounded to whole pixels (two at the
// least) and the line moved by under half a pixel so that the level strokes' edges fall on pixel
// edges: at 16 and 32 pixels a stroke straddling rows would blur into two pale rows. At large
// sizes both changes are invisible.
struct MarkPlacement {
  double width;
  double shift;
};

MarkPlacement place_mark(int side) {
  const double width = std::max(2.0, std::round(mark_width * side));
  const double top = side * (0.5 + (grid_level - grid_centre) * mark_scale) - width / 2;
  return {width, std::round(top) - top};
}

Point on_icon(Point grid, int side, double shift) {
  return {side * (0.5 + (grid.x - grid_centre) * mark_scale),
          side * (0.5 + (grid.y - grid_centre) * mark_scale) + shift};
}

void trace_squircle(cairo_t* cr) {
  const double power = 2.0 / squircle_exponent;
  for (int i = 0; i < squircle_points; ++i) {
    const double t = 2.0 * std::numbers::pi * i / squircle_points;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double x = 0.5 + 0.5 * std::copysign(std::pow(std::abs(c), power), c);
    const double y = 0.5 + 0.5 * std::copysign(std::pow(std::abs(s), power), s);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_close_path(cr);
}

void draw(cairo_t* cr, int side) {
  cairo_save(cr);
  cairo_scale(cr, side, side);
  trace_squircle(cr);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, icon_body_red / 255.0, icon_body_green / 255.0, icon_body_blue / 255.0);
  cairo_fill(cr);

  const MarkPlacement placement = place_mark(side);
  for (const Point& grid : mark_on_grid) {
    const Point p = on_icon(grid, side, placement.shift);
    cairo_line_to(cr, p.x, p.y);  // with no current point, the first acts as a move
  }
  cairo_set_line_width(cr, placement.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_stroke(cr);
}

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> icon_png(int side) {
  if (side <= 0) return std::unexpected("icon side must be positive");
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface{
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side)};
  std::unique_ptr<cairo_t, ContextDestroy> cr{cairo_create(surface.get())};
  draw(cr.get(), side);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("cairo: ") + cairo_status_to_string(cairo_status(cr.get())));
  cairo_surface_flush(surface.get());

  std::vector<std::uint8_t> png;
  const cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), append_png_bytes, &png);
  if (written != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("cairo: ") + cairo_status_to_string(written));
  return png;
}

}  // namespace glintmere::tools
