// The files that hueshift's own selection picks from a file specification
// ("MENUS\*.MEN/S", "D:\*.HLP/S"), for the modes that take specifications
// beside file names. The selection is the dry run's (dry_run.h): hueshift
// is run over a copy-on-write view, and every file it would convert is
// read, as it found the file, into a PageOutput under its DOS path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "dos/output.h"
#include "view/dry_run/dry_run.h"
#include "view/page/page_store.h"
#include "view/page/view_file.h"

namespace hueshift::view {

// Whether `argument` reads as a file specification rather than a file
// name: it is no host file, and it holds a wild card (* or ?) or ends in
// one of hueshift's switches ("/S", "/D:01-31-2026").
bool is_file_specification(const std::string& argument);

// The files of a plan, each once, as its first conversion found it: named
// in `store` by its DOS path, its chosen pages read into it, unless the
// store holds that name already. A file that
// cannot be read whole is one line on `err`, as hueview names it.
class SelectedFiles final : public PlannedFiles {
 public:
  SelectedFiles(PageStore& store, PageChoice choice, PageBytes& page, dos::Output& err)
      : store_(store), choice_(choice), page_(page), err_(err) {}

  void on_planned_file(std::size_t number, const std::string& path, dos::Dos& before,
                       const char* before_path, dos::Dos& after, const char* after_path,
                       const std::string& verdict, const dos::FileIdentity* identity) override;
  void on_bad_specification(const std::string& argument, const std::string& reason) override;

  // The files selected, those already in `store` included.
  std::size_t count() const { return selected_.size(); }
  // Why the specification was refused; "" when it was not.
  const std::string& refusal() const { return refusal_; }
  // The host identities of the files selected, where the backend tells them.
  const std::vector<dos::FileIdentity>& identities() const { return identities_; }

 private:
  PageStore& store_;
  PageChoice choice_;
  PageBytes& page_;
  dos::Output& err_;
  std::vector<std::string> selected_;
  std::vector<dos::FileIdentity> identities_;
  std::string refusal_;
};

// Reads into `store` the files that `spec` selects on the host: on the
// mapped `drives` (opened with DriveAccess::kDryRun; null or unmapped:
// drive C: is the working directory), by dry_run_selection. A
// specification that selects nothing, or that hueshift refuses, is one
// line on `err`. Returns the number of files selected, or -1 when the
// selection cannot start (the line is on `err`). The host identities of
// the files selected, where known, are added to `identities`.
long read_selected_files(const std::string& spec, dos::HostDrives* drives, PageChoice choice,
                         PageStore& store, PageBytes& page, dos::Output& err,
                         std::vector<dos::FileIdentity>& identities);

}  // namespace hueshift::view
