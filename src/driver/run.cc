#include "driver/run.h"

#include <cstring>

#include "colour/attribute_map.h"
#include "colour/color_table.h"
#include "driver/run_state.h"
#include "driver/usage.h"
#include "menufile/converter.h"
#include "select/file_spec.h"
#include "select/help_texts.h"
#include "select/selection_state.h"
#include "select/walker.h"
#include "work/convert_error.h"
#include "work/page_buffer.h"
#include "work/work_file.h"

namespace hueshift::driver {

namespace {

using work::kBadFileSpecification;
using work::kCannotOpen;
using work::kFileNotFound;
using work::kInterrupted;
using work::kMaxPathText;
using work::kOk;

// Everything one run owns. The buffers are fixed; nothing is allocated.
class Run {
 public:
  Run(dos::Dos& dos, dos::Output& out)
      : dos_(dos),
        out_(out),
        converter_(dos, out, work_, state_.find_record, map_, page_),
        walker_(dos, work_.current_path.data(), work_.current_path_length, state_.find_record) {
    converter_.set_run_buffer(&run_buffer_);
  }

  int main(int argc, const char* const* argv);

 private:
  // Every end of the run passes here: the work file is closed first.
  int close_and_exit(int status) {
    work::close_work_file(dos_, work_);
    out_.flush();
    return status;
  }
  int show_usage() {
    print_usage(out_);
    return close_and_exit(kStatusUsage);
  }
  int report_error(uint16_t code) {
    out_.print("\n");
    out_.print("%s: %s\n", work_.current_path.data(), work::convert_error_message(code));
    if (code == kBadFileSpecification) {
      select::print_spec_help(out_, state_.allow_directory_order);
    }
    return close_and_exit(kStatusError);
  }
  // The converter's results are walk statuses: kOk goes on, any failure
  // stops the walk.
  static_assert(kOk == select::kWalkGoOn);
  static uint16_t on_file(void* context) {
    return static_cast<menufile::Converter*>(context)->convert_file();
  }

  dos::Dos& dos_;
  dos::Output& out_;
  RunState state_;
  work::WorkFile work_;
  work::PageBuffer page_{};
  work::RunBuffer run_buffer_{};  // pages move in runs through it
  colour::AttributeMap map_ = colour::default_attribute_map();
  menufile::Converter converter_;
  select::SelectionState selection_;
  select::Walker walker_;
};

int Run::main(int argc, const char* const* argv) {
  print_banner(out_);

  // The arguments after the program's name; `first` may be shortened in
  // place of the vector, which stays untouched.
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* args = argv + 1;
  const char* first = count > 0 ? args[0] : nullptr;
  auto drop_first = [&] {
    --count;
    ++args;
    first = count > 0 ? args[0] : nullptr;
  };

  if (count > 0 && std::strcmp(first, "//") == 0) {
    state_.verbose = true;
    converter_.set_verbose(true);
    drop_first();
  }

  bool table_name_too_long = false;
  if (count > 0 && first[0] == '-') {
    ++first;
    if (first[0] == '-') {
      // "--NAME" names the file "-NAME": option handling ends here.
    } else if (first[0] == '\0') {
      return show_usage();
    } else {
      colour::reset_attribute_map(map_);
      table_name_too_long = std::strlen(first) > kMaxPathText;
      work::set_current_path(work_, first);
      drop_first();
    }
  }

  if (count == 0) return show_usage();

  state_.error_code = kOk;
  dos_.sys_set_transfer_area(&state_.find_record);

  if (work_.current_path[0] != '\0') {
    if (table_name_too_long) {
      // No such name can be opened (and its first characters may name another
      // file): it is reported by those characters without an attempt.
      colour::announce_color_table(out_, work_.current_path.data());
      state_.error_code = kCannotOpen;
    } else {
      state_.error_code = colour::load_color_table(dos_, out_, work_, page_, map_, state_.verbose);
      if (work::reported_by_loader(state_.error_code)) {
        // The loader has printed the entry-error line itself.
        return close_and_exit(kStatusError);
      }
    }
  }

  select::WalkHandlers handlers;
  handlers.on_file = select::Handler{&Run::on_file, &converter_};

  for (int i = 0; i < count && state_.error_code == kOk; ++i) {
    if (dos_.stop_requested() != 0) {
      state_.error_code = kInterrupted;
      break;
    }
    const char* argument = i == 0 ? first : args[i];
    work::set_current_path(work_, argument);
    if (std::strlen(argument) > kMaxPathText ||
        select::parse_file_spec(dos_, state_.find_record, state_.allow_directory_order,
                                work_.current_path.data(), selection_) != select::kSpecOk) {
      state_.error_code = kBadFileSpecification;
      break;
    }
    work_.current_path_length = selection_.prefix_length;
    // The walk ends at the converter's first failure, which it keeps.
    walker_.walk_selection(selection_, handlers);
    state_.error_code = converter_.error_code();
  }

  if (state_.error_code == kOk && dos_.stop_requested() != 0) {
    // Stopped during a walk that had no file open.
    state_.error_code = kInterrupted;
  }
  if (state_.error_code == kInterrupted) {
    // Nothing more is printed: the converter has stopped between two pages
    // and closed its file.
    return close_and_exit(kStatusSignalBase + dos_.stop_requested());
  }
  if (state_.error_code != kOk) return report_error(state_.error_code);
  if (converter_.files_selected() == 0) return report_error(kFileNotFound);
  return close_and_exit(kStatusOk);
}

}  // namespace

int run(int argc, const char* const* argv, dos::Dos& dos, dos::Output& out) {
  Run the_run(dos, out);
  return the_run.main(argc, argv);
}

}  // namespace hueshift::driver
