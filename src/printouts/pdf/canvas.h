#pragma once
// The drawing surface of a page, on which its decoration draws over the
// body: text in the standard fonts, lines, colours.
//
// Coordinates are in points from the page's bottom-left corner.
#include <string>
#include <string_view>
#include <vector>

#include "printouts/pdf/styles.h"

namespace velmora::pdf {

class FontSet;

// The drawing surface of one page, for its decoration.
class Canvas {
 public:
  double width() const { return width_; }
  double height() const { return height_; }
  int page_number() const { return page_number_; }

  // Saves and restores the graphics state, font included.
  void save_state();
  void restore_state();

  // A standard font name; throws std::invalid_argument for another.
  void set_font(std::string_view name, double size);
  void set_fill_color(Color c);
  void set_stroke_color(Color c);
  void set_line_width(double width);

  // One line of text on the baseline y: starting at x, centred on x, or
  // ending at x.
  void draw_string(double x, double y, std::string_view text);
  void draw_centred_string(double x, double y, std::string_view text);
  void draw_right_string(double x, double y, std::string_view text);
  double string_width(std::string_view text) const;
  // The lines of a text within `width`, and the text cut to fit `width`
  // with an ellipsis (see FontSet::wrap_text and fit_text).
  std::vector<std::string> wrap_string(std::string_view text, double width) const;
  std::string fit_string(std::string_view text, double width) const;

  void line(double x1, double y1, double x2, double y2);

 private:
  friend class Layouter;
  Canvas(void* page, FontSet& fonts, double width, double height, int page_number);
  void draw_at(double x, double y, std::string_view text, double shift);

  void* page_;
  FontSet* fonts_;
  double width_, height_;
  int page_number_;
  struct FontState {
    std::string name = "Helvetica";
    double size = 12;
  };
  FontState font_;
  std::vector<FontState> saved_;
};

}  // namespace velmora::pdf
