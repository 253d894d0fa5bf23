/*
 * Opens libcaca while the program runs and looks up each function by name, filling the pointers of
 * one object. The caller gets that object only when every lookup succeeded; otherwise it gets null
 * and a reason in `error`. The object owns the handle, so a failure after the open closes it
 * through the destructor.
 */
#include "view/design/caca_library.h"

#include <dlfcn.h>

namespace hueshift::view {

namespace {

// The pointer's type comes from libcaca's header, while `name` is plain text the compiler cannot
// match with it, so the two must name the same function.
template <typename Function>
bool bind(void* dl, Function& function, const char* name) {
  function = reinterpret_cast<Function>(::dlsym(dl, name));
  return function != nullptr;
}

}  // namespace

CacaLibrary::~CacaLibrary() {
  if (dl != nullptr) ::dlclose(dl);
}

std::unique_ptr<CacaLibrary> load_caca(std::string& error) {
  auto caca = std::make_unique<CacaLibrary>();
  // Never unloaded: libcaca and the terminal libraries behind it keep
  // memory of their own to the end, which an unloaded library would leave
  // unreachable (and the leak checker would report).
  caca->dl = ::dlopen("libcaca.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (caca->dl == nullptr) {
    // dlerror may return null, and its text is copied before another dl call can replace it.
    const char* reason = ::dlerror();
    error = std::string("cannot load libcaca: ") + (reason != nullptr ? reason : "not found");
    return nullptr;
  }
  void* const dl = caca->dl;
  CacaLibrary& c = *caca;
  // The chain stops at the first missing name and leaves the later pointers null.
  const bool bound =
      bind(dl, c.create_canvas, "caca_create_canvas") &&
      bind(dl, c.free_canvas, "caca_free_canvas") &&
      bind(dl, c.get_canvas_width, "caca_get_canvas_width") &&
      bind(dl, c.get_canvas_height, "caca_get_canvas_height") &&
      bind(dl, c.clear_canvas, "caca_clear_canvas") &&
      bind(dl, c.set_color_ansi, "caca_set_color_ansi") && bind(dl, c.set_attr, "caca_set_attr") &&
      bind(dl, c.put_char, "caca_put_char") && bind(dl, c.put_str, "caca_put_str") &&
      bind(dl, c.create_display, "caca_create_display") &&
      bind(dl, c.create_display_with_driver, "caca_create_display_with_driver") &&
      bind(dl, c.free_display, "caca_free_display") &&
      bind(dl, c.set_display_title, "caca_set_display_title") &&
      bind(dl, c.refresh_display, "caca_refresh_display") &&
      bind(dl, c.get_event, "caca_get_event") &&
      bind(dl, c.get_event_type, "caca_get_event_type") &&
      bind(dl, c.get_event_key_ch, "caca_get_event_key_ch") &&
      bind(dl, c.get_mouse_x, "caca_get_mouse_x") && bind(dl, c.get_mouse_y, "caca_get_mouse_y");
  if (!bound) {
    error = "cannot load libcaca: a function is missing";
    return nullptr;
  }
  return caca;
}

}  // namespace hueshift::view
