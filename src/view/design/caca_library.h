// libcaca, loaded when the designer starts: no other mode of hueview needs
// it, and a program linked with it would load it (and the terminal
// libraries behind it) on every start. The functions the designer calls,
// and a canvas drawn through them.
#pragma once

#include <caca.h>

#include <memory>
#include <string>

namespace hueshift::view {

struct CacaLibrary {
  void* dl = nullptr;
  decltype(&caca_create_canvas) create_canvas = nullptr;
  decltype(&caca_free_canvas) free_canvas = nullptr;
  decltype(&caca_get_canvas_width) get_canvas_width = nullptr;
  decltype(&caca_get_canvas_height) get_canvas_height = nullptr;
  decltype(&caca_clear_canvas) clear_canvas = nullptr;
  decltype(&caca_set_color_ansi) set_color_ansi = nullptr;
  decltype(&caca_set_attr) set_attr = nullptr;
  decltype(&caca_put_char) put_char = nullptr;
  decltype(&caca_put_str) put_str = nullptr;
  decltype(&caca_create_display) create_display = nullptr;
  decltype(&caca_create_display_with_driver) create_display_with_driver = nullptr;
  decltype(&caca_free_display) free_display = nullptr;
  decltype(&caca_set_display_title) set_display_title = nullptr;
  decltype(&caca_refresh_display) refresh_display = nullptr;
  decltype(&caca_get_event) get_event = nullptr;
  decltype(&caca_get_event_type) get_event_type = nullptr;
  decltype(&caca_get_event_key_ch) get_event_key_ch = nullptr;
  decltype(&caca_get_mouse_x) get_mouse_x = nullptr;
  decltype(&caca_get_mouse_y) get_mouse_y = nullptr;

  CacaLibrary() = default;
  CacaLibrary(const CacaLibrary&) = delete;
  CacaLibrary& operator=(const CacaLibrary&) = delete;
  ~CacaLibrary();
};

// Loads libcaca (libcaca.so.0) and binds its functions; null, with the
// reason in `error`, when it cannot be loaded or lacks one of them.
std::unique_ptr<CacaLibrary> load_caca(std::string& error);

// A libcaca canvas and the library that draws on it.
struct Canvas {
  const CacaLibrary& caca;
  caca_canvas_t* canvas;
};

}  // namespace hueshift::view
