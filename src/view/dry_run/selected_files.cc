#include "view/dry_run/selected_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives/host_drives.h"
#include "driver/posix_setup.h"
#include "view/page/listing.h"
#include "work/convert_error.h"

namespace hueshift::view {

namespace {

// True for the text after the last '/' of a specification when it is one
// of hueshift's switches: a letter of A, S, R, H, Y, O, M, or a date
// switch (D: or B:).
bool is_switch(const std::string& part) {
  if (part.empty()) return false;
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
  if (part.size() == 1) return std::string("ASRHYOM").find(first) != std::string::npos;
  return part[1] == ':' && (first == 'D' || first == 'B');
}

// hueshift's selection alone: `args` dry-run on `drives` when they map any
// (opened with DriveAccess::kDryRun), else with drive C: as the working
// directory, HUESHIFT_BACKUP's folder hidden as the run hides it; but with
// no backup copies asked about and no job journal read, so that every file
// selected is planned, whether this job converted it already or not.
// False, with one line on `err` and nothing run, when hueshift would
// refuse the backup folder (missing, not writable, holding a drive).
bool dry_run_selection(const std::vector<std::string>& args, dos::HostDrives& drives,
                       dos::Output& out, dos::Output& err, PlannedFiles& planned) {
  std::string error;
  dos::HostDrives unmapped;
  if (!drives.mapped) {
    std::array<char, PATH_MAX> root{};
    if (::getcwd(root.data(), root.size()) == nullptr) root[0] = '.';
    dos::open_host_drives(nullptr, root.data(), dos::DriveAccess::kDryRun, unmapped, error);
  }
  dos::HostDrives& run_drives = drives.mapped ? drives : unmapped;
  // Made for the folder it hides from the host folders alone.
  const std::unique_ptr<dos::HostBackupStore> backup =
      driver::make_drives_backup(run_drives, std::getenv(driver::kBackupVariable), error);
  if (!error.empty()) {
    err.print("hueview: %s\n", error.c_str());
    return false;
  }
  dry_run(args, *run_drives.dos, out, {.planned = &planned});
  return true;
}

}  // namespace

bool is_file_specification(const std::string& argument) {
  struct stat st {};
  if (argument.empty() || ::stat(argument.c_str(), &st) == 0) return false;
  if (argument.find_first_of("*?") != std::string::npos) return true;
  const std::size_t slash = argument.rfind('/');
  return slash != std::string::npos && is_switch(argument.substr(slash + 1));
}

void SelectedFiles::on_planned_file(std::size_t /*number*/, const std::string& path,
                                    dos::Dos& before, const char* before_path, dos::Dos& /*after*/,
                                    const char* /*after_path*/, const std::string& /*verdict*/,
                                    const dos::FileIdentity* identity) {
  if (identity != nullptr) identities_.push_back(*identity);
  // A file selected twice is designed once, and so is one that an
  // earlier argument brought in already.
  for (const std::string& seen : selected_) {
    if (seen == path) return;
  }
  selected_.push_back(path);
  for (const std::string& name : store_.files()) {
    if (name == path) return;
  }
  store_.begin_file(path);
  const FileReading reading = read_dos_file(before, before_path, choice_, nullptr, store_, page_);
  if (reading.verdict.code != work::kOk) {
    err_.print("hueview: %s: %s\n", path.c_str(), verdict_line(reading.verdict, 0).c_str());
  }
}

void SelectedFiles::on_bad_specification(const std::string& /*argument*/,
                                         const std::string& reason) {
  refusal_ = reason;
}

long read_selected_files(const std::string& spec, dos::HostDrives* drives, PageChoice choice,
                         PageStore& store, PageBytes& page, dos::Output& err,
                         std::vector<dos::FileIdentity>& identities) {
  SelectedFiles selected(store, choice, page, err);
  // hueshift takes a first argument that begins with '-' for its colour
  // table; one more '-' keeps it a file's name.
  const std::vector<std::string> args = {spec[0] == '-' ? "-" + spec : spec};
  dos::StringOutput plan;
  dos::HostDrives unmapped;
  if (!dry_run_selection(args, drives != nullptr ? *drives : unmapped, plan, err, selected)) {
    return -1;
  }
  if (!selected.refusal().empty()) {
    err.print("hueview: %s: bad file specification: %s\n", spec.c_str(),
              selected.refusal().c_str());
  } else if (selected.count() == 0) {
    err.print("hueview: %s: file not found\n", spec.c_str());
  }
  identities.insert(identities.end(), selected.identities().begin(), selected.identities().end());
  return static_cast<long>(selected.count());
}

}  // namespace hueshift::view
