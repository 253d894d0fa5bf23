// The state of a colour table design, apart from any terminal: the pages
// of the files, the map being designed, the attribute chosen, the page
// shown, undo and redo, and whether the design has changes not saved. The
// designer (design_mode.h) draws it and turns keys into its operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colour/attribute_map.h"
#include "view/page/page_store.h"
#include "view/table/colour_census.h"
#include "view/table/colour_warnings.h"

namespace hueshift::view {

class DesignSession {
 public:
  // `pages` read from the files; `map` the opened table's (the identity
  // without one); `opened_text` its text ("" without one).
  DesignSession(PageStore pages, const colour::AttributeMap& map, std::string opened_text);

  const PageStore& store() const { return store_; }
  const colour::AttributeMap& map() const { return map_; }
  // The attributes the pages use, ascending, with their cells.
  const std::vector<uint8_t>& attributes() const { return attributes_; }
  const ColourCensus& census() const { return census_; }

  // The attribute chosen (an index into attributes()); none without pages.
  std::size_t chosen() const { return chosen_; }
  uint8_t chosen_attribute() const { return attributes_.empty() ? 0 : attributes_[chosen_]; }
  void choose(std::size_t index);
  void choose_next(int step);
  // Chooses the attribute of the shown page's cell at grid row `r`, column
  // `c`; false when the page has no such cell.
  bool choose_cell(unsigned r, unsigned c);

  // The page shown (an index into store().pages()).
  std::size_t shown() const { return shown_; }
  void show_next(int step);
  // Shows the next page after the shown one (round) that uses the chosen
  // attribute, and returns the first such cell in `r`, `c`.
  bool jump_to_chosen(unsigned& r, unsigned& c);

  // The chosen attribute's new value: colour `value` as the foreground (0
  // to 15) or the background (0 to 7), or the blink bit turned over. Each
  // change is one step of undo; redo is lost.
  void set_foreground(unsigned value);
  void set_background(unsigned value);
  void toggle_blink();
  bool undo();
  bool redo();

  bool unsaved() const { return map_ != saved_; }
  // The table text for the design (designed_table.h); once it is
  // written, mark_saved.
  bool table_text(std::string& text, std::string& error);
  void mark_saved() { saved_ = map_; }

  // The warnings of the design on every page.
  std::vector<ColourWarning> warnings() const;

 private:
  void set(uint8_t value);

  PageStore store_;
  colour::AttributeMap map_;
  colour::AttributeMap saved_;
  std::string opened_text_;
  ColourCensus census_{};
  std::vector<uint8_t> attributes_;
  std::size_t chosen_ = 0;
  std::size_t shown_ = 0;
  struct Change {
    uint8_t attribute;
    uint8_t before;
    uint8_t after;
  };
  std::vector<Change> undo_;
  std::vector<Change> redo_;
};

}  // namespace hueshift::view
