#include "tools/make_icons/icon_drawing.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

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

void set_colour(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void squircle_path(cairo_t* cr, int side, double inset) {
  cairo_save(cr);
  cairo_translate(cr, inset, inset);
  cairo_scale(cr, side - 2 * inset, side - 2 * inset);
  trace_squircle(cr);
  cairo_restore(cr);
}

// The translucent body of the frosted look: the colour lets a third of what lies behind through,
// and a white wash fades out from the top as light on frosted glass does.
void frosted_body(cairo_t* cr, int side, const Colourway& colours) {
  squircle_path(cr, side, 0);
  set_colour(cr, colours.body, 0.66);
  cairo_fill_preserve(cr);
  cairo_pattern_t* wash = cairo_pattern_create_linear(0, 0, 0, side);
  cairo_pattern_add_color_stop_rgba(wash, 0.0, 1, 1, 1, 0.42);
  cairo_pattern_add_color_stop_rgba(wash, 0.55, 1, 1, 1, 0.08);
  cairo_pattern_add_color_stop_rgba(wash, 1.0, 1, 1, 1, 0.0);
  cairo_set_source(cr, wash);
  cairo_fill(cr);
  cairo_pattern_destroy(wash);
  // A bright rim just inside the edge.
  const double rim = std::max(1.0, side * 0.022);
  squircle_path(cr, side, rim / 2);
  cairo_set_line_width(cr, rim);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
  cairo_stroke(cr);
}

// The clear look: hardly any body, a rim of ink around it.
void clear_body(cairo_t* cr, int side, const Colourway& colours) {
  // White glass under the tint, so that the shape still reads on a dark dock.
  squircle_path(cr, side, 0);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
  cairo_fill_preserve(cr);
  set_colour(cr, colours.ink, 0.12);
  cairo_fill(cr);
  const double rim = std::max(2.0, std::round(side * 0.05));
  squircle_path(cr, side, rim / 2);
  cairo_set_line_width(cr, rim);
  set_colour(cr, colours.ink);
  cairo_stroke(cr);
}

void draw(cairo_t* cr, int side, const Look& look) {
  const Colourway& colours = look.colourway;
  std::uint32_t line = colours.mark;
  switch (look.treatment) {
    case Treatment::Solid:
      squircle_path(cr, side, 0);
      set_colour(cr, colours.body);
      cairo_fill(cr);
      break;
    case Treatment::Frosted:
      frosted_body(cr, side, colours);
      break;
    case Treatment::Clear:
      clear_body(cr, side, colours);
      line = colours.ink;
      break;
  }

  const MarkPlacement placement = place_mark(side);
  for (const Point& grid : mark_on_grid) {
    const Point p = on_icon(grid, side, placement.shift);
    cairo_line_to(cr, p.x, p.y);  // with no current point, the first acts as a move
  }
  cairo_set_line_width(cr, placement.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set_colour(cr, line);
  cairo_stroke(cr);
}

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

constexpr std::uint32_t bundle_body = std::uint32_t{icon_body_red} << 16 | std::uint32_t{icon_body_green} << 8 | icon_body_blue;

}  // namespace

const std::vector<Look>& looks() {
  static const std::vector<Look> all = [] {
    const Colourway colourways[] = {
        {"glintmere", bundle_body, 0xFFFFFF, bundle_body},
        {"midnight", 0x1B2445, 0xB9CCFF, 0x3550A8},
        {"slate", 0x5A6878, 0xFFFFFF, 0x4F6178},
        {"paper", 0xF2EDE2, bundle_body, 0x6E6455},
        {"moss", 0x4C7A3C, 0xF3F6E4, 0x3F6A31},
    };
    const std::pair<Treatment, const char*> treatments[] = {
        {Treatment::Solid, "solid"}, {Treatment::Frosted, "frosted"}, {Treatment::Clear, "clear"}};
    std::vector<Look> out;
    for (const Colourway& colourway : colourways)
      for (const auto& [treatment, name] : treatments) out.push_back({colourway, treatment, name});
    return out;
  }();
  return all;
}

std::string look_name(const Look& look) {
  return std::string(look.colourway.name) + "-" + look.treatment_name;
}

std::expected<std::vector<std::uint8_t>, std::string> icon_png(int side) {
  return look_png(looks().front(), side);
}

std::expected<std::vector<std::uint8_t>, std::string> look_png(const Look& look, int side) {
  if (side <= 0) return std::unexpected("icon side must be positive");
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface{
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side)};
  std::unique_ptr<cairo_t, ContextDestroy> cr{cairo_create(surface.get())};
  draw(cr.get(), side, look);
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
