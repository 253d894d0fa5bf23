// The job's promise at a power cut: a job run (and a restore) is recorded
// write by write and sync by sync, and for every point of it a power cut
// is replayed (testing/power_cut.h): all that the completed syncs covered,
// and none, all, or random subsets of the other writes. From each such
// state the same job runs again and then huerestore: every file must be
// converted exactly once, and then hold its original again, bytes,
// attributes, date and time. On a host-like tree in memory and in a FAT
// image; in batches of a few files so that a run holds several of them,
// and one by one.
//
// HUESHIFT_POWER_CUTS (default 4) is how many random subsets are tried at
// each point; bench/power_cut.sh runs the test with many more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/output.h"
#include "dos/testing/memory_dos.h"
#include "dos/testing/memory_image.h"
#include "dos/testing/power_cut.h"
#include "driver/run.h"
#include "job/job_clock.h"
#include "job/journal.h"
#include "job/restore.h"
#include "testkit/fat_tools.h"
#include "testkit/fixture_menus.h"

namespace hueshift::driver {
namespace {

using Bytes = std::vector<uint8_t>;
using dos::PowerCutLog;
using dos::PowerCutState;

// Files a batch holds in the runs below; 0: one by one, as where copies
// cannot be batched.
constexpr std::size_t kBatch = 3;

// What a file holds, as the checks compare it.
struct FileState {
  Bytes bytes;
  int32_t attributes = -1;
  uint16_t date = 0;
  uint16_t time = 0;
  bool operator==(const FileState&) const = default;
};

// The job's files: DOS paths, and what each holds before the job.
struct Tree {
  std::vector<std::string> paths;
  std::vector<FileState> originals;
};

Tree make_tree() {
  Tree tree;
  const char* const paths[] = {"C:\\A\\ONE.MEN",  "C:\\A\\TWO.MEN",     "C:\\A\\THREE.MEN",
                               "C:\\B\\FOUR.MEN", "C:\\B\\C\\FIVE.MEN", "C:\\B\\C\\SIX.MEN",
                               "C:\\SEVEN.MEN"};
  for (int i = 0; i < 7; ++i) {
    FileState file;
    file.bytes = testkit::many_pages_menu(1 + i % 2);
    file.bytes[file.bytes.size() - 2] = static_cast<uint8_t>(i + 1);  // each one different
    file.attributes = i == 3 ? 0 : dos::kAttrArchive;
    file.date = static_cast<uint16_t>((19 << 9) | (3 << 5) | (1 + i));
    file.time = static_cast<uint16_t>((10 << 11) | (20 << 5) | i);
    tree.paths.emplace_back(paths[i]);
    tree.originals.push_back(file);
  }
  return tree;
}

// The disks of a run, made from a state, every write recorded in `log`.
class World {
 public:
  World(const PowerCutState& state, PowerCutLog& log, bool image) {
    std::map<std::string, Bytes> copies;
    for (const auto& [name, bytes] : state.files) {
      if (name.rfind("copy:", 0) == 0) copies[name.substr(5)] = bytes;
    }
    store_ = std::make_unique<dos::PowerCutBackupStore>(copies, log);
    // As the hosts open a journal: a last line without its end is cut off.
    const auto journal = state.files.find("journal");
    std::string text;
    if (journal != state.files.end()) text.assign(journal->second.begin(), journal->second.end());
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    journal_ = std::make_unique<dos::PowerCutJournalFile>(text, log);
    if (image) {
      image_ = std::make_unique<dos::MemoryImage>(state.files.at("image"));
      cut_image_ = std::make_unique<dos::PowerCutImage>(*image_, log);
      EXPECT_EQ(dos::locate_fat_volume(*cut_image_, 0, layout_), dos::VolumeError::kNone);
      fat_ = std::make_unique<dos::FatDos>(*cut_image_, layout_, clock_, 'C');
      dos_ = fat_.get();
    } else {
      tree_ = std::make_unique<dos::MemoryDos>();
      for (const auto& [name, bytes] : state.files) {
        if (name.rfind("tree:", 0) != 0) continue;
        const dos::PowerCutState::Stamp stamp = state.stamps.at(name);
        tree_->add_file(name.substr(5).c_str(), bytes, static_cast<uint8_t>(stamp.attributes),
                        stamp.date, stamp.time);
      }
      cut_dos_ = std::make_unique<dos::PowerCutDos>(*tree_, log);
      dos_ = cut_dos_.get();
    }
  }

  dos::Dos& dos() { return *dos_; }
  dos::BackupStore& store() { return *store_; }
  dos::JournalFile& journal_file() { return *journal_; }

  FileState file(const std::string& path) {
    FileState file;
    file.attributes = dos_->sys_get_attributes(path.c_str());
    const int16_t handle = dos_->sys_open(path.c_str(), dos::kOpenRead);
    if (handle < 0) return file;
    dos_->sys_get_date_time(handle, file.date, file.time);
    uint8_t buffer[4096];
    for (int32_t n; (n = dos_->sys_read(handle, buffer, sizeof buffer)) > 0;) {
      file.bytes.insert(file.bytes.end(), buffer, buffer + n);
    }
    dos_->sys_close(handle);
    return file;
  }

 private:
  std::unique_ptr<dos::BackupStore> store_;
  std::unique_ptr<dos::JournalFile> journal_;
  std::unique_ptr<dos::MemoryImage> image_;
  std::unique_ptr<dos::PowerCutImage> cut_image_;
  dos::FixedClock clock_{dos::DosDateTime{(46 << 9) | (12 << 5) | 22, (19 << 11) | (30 << 5)}};
  dos::FatLayout layout_;
  std::unique_ptr<dos::FatDos> fat_;
  std::unique_ptr<dos::MemoryDos> tree_;
  std::unique_ptr<dos::PowerCutDos> cut_dos_;
  dos::Dos* dos_ = nullptr;
};

// The job, as `HUESHIFT_BACKUP=... hueshift *.MEN/S` runs it, or without a
// backup folder; its exit status and output.
int run_job(World& world, bool with_job, std::size_t batch, std::string& output) {
  job::Journal journal(world.journal_file());
  std::string error;
  if (!journal.load(error)) {
    output = error;
    return -1;
  }
  job::FixedJobClock clock("2026-12-24T20:59:10Z");
  dos::StringOutput out;
  const char* argv[] = {"hueshift", "*.MEN/S"};
  RunHooks hooks;
  if (with_job) {
    hooks.backup = &world.store();
    hooks.journal = &journal;
    hooks.clock = &clock;
    hooks.job_batch_files = batch;
  }
  const int status = run(2, argv, world.dos(), out, hooks);
  output = out.text();
  return status;
}

// huerestore of every file; its refusals and output.
unsigned run_restore(World& world, std::string& output) {
  job::Journal journal(world.journal_file());
  std::string error;
  if (!journal.load(error)) {
    output = error;
    return 1000;
  }
  job::FixedJobClock clock("2026-12-25T08:00:00Z");
  dos::StringOutput out;
  job::Restorer restorer(world.dos(), world.store(), journal, clock, out);
  const job::RestoreCount count = restorer.restore({}, {});
  output = out.text();
  return count.refused;
}

int random_subsets() {
  const char* text = std::getenv("HUESHIFT_POWER_CUTS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 4;
}

// Every cut of `recorded` (the log of a run from `log.initial`), each kept
// set in turn: from the state it leaves, the job runs again (unless
// `restore_only`), then huerestore, and the files are checked.
void replay_every_cut(const Tree& tree, const std::vector<FileState>& converted,
                      const PowerCutLog& recorded, bool image, std::size_t batch,
                      bool restore_only) {
  std::mt19937 random(20270104);
  const int subsets = random_subsets();
  int states = 0;
  for (std::size_t cut = 0; cut <= recorded.size(); ++cut) {
    for (int k = -2; k < subsets; ++k) {
      const PowerCutLog::Kept kept = k == -2   ? PowerCutLog::Kept::kNone
                                     : k == -1 ? PowerCutLog::Kept::kAll
                                               : PowerCutLog::Kept::kRandom;
      const PowerCutState state = recorded.state_at(cut, kept, random);
      SCOPED_TRACE("cut before op " + std::to_string(cut) + " of " +
                   std::to_string(recorded.size()) + ", kept " + std::to_string(k));
      PowerCutLog scratch;
      World world(state, scratch, image);
      std::string output;
      if (!restore_only) {
        ASSERT_EQ(run_job(world, true, batch, output), kStatusOk) << output;
        for (std::size_t i = 0; i < tree.paths.size(); ++i) {
          // Converted exactly once: the bytes of one plain run.
          ASSERT_EQ(world.file(tree.paths[i]).bytes, converted[i].bytes) << tree.paths[i];
        }
      }
      ASSERT_EQ(run_restore(world, output), 0u) << output;
      for (std::size_t i = 0; i < tree.paths.size(); ++i) {
        ASSERT_EQ(world.file(tree.paths[i]), tree.originals[i]) << tree.paths[i];
      }
      ++states;
    }
  }
  ::testing::Test::RecordProperty(restore_only ? "restore_states" : "job_states", states);
}

// The state before the job: the files, an empty journal and folder.
PowerCutState initial_state(const Tree& tree, bool image) {
  PowerCutState state;
  state.files["journal"] = {};
  if (!image) {
    for (std::size_t i = 0; i < tree.paths.size(); ++i) {
      const std::string name = "tree:" + tree.paths[i];
      state.files[name] = tree.originals[i].bytes;
      state.stamps[name] = {static_cast<uint16_t>(tree.originals[i].attributes),
                            tree.originals[i].date, tree.originals[i].time};
    }
    return state;
  }
  // A FAT volume made by mkfs.fat and filled by mtools, read back.
  testkit::ImageDir dir;
  EXPECT_EQ(testkit::run_tool("mkfs.fat -C " + dir.path("v.img") + " 1024"), 0);
  for (std::size_t i = 0; i < tree.paths.size(); ++i) {
    std::string path = tree.paths[i].substr(2);
    for (char& c : path) c = c == '\\' ? '/' : c;
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
      dir.mtools("mmd", "v.img", "::" + path.substr(0, at));
    }
    EXPECT_TRUE(dir.put("v.img", "::" + path, tree.originals[i].bytes));
  }
  state.files["image"] = testkit::read_host_file(dir.path("v.img"));
  return state;
}

void check_power_cuts(bool image, std::size_t batch) {
  Tree tree = make_tree();
  PowerCutState initial = initial_state(tree, image);
  if (image) {
    // The attributes, dates and times of the originals (mtools gives its
    // own), set through the volume.
    PowerCutLog stamping;
    stamping.initial = initial;
    World world(initial, stamping, true);
    for (std::size_t i = 0; i < tree.paths.size(); ++i) {
      const int16_t handle = world.dos().sys_open(tree.paths[i].c_str(), dos::kOpenReadWrite);
      ASSERT_GE(handle, 0) << tree.paths[i];
      world.dos().sys_set_date_time(handle, tree.originals[i].date, tree.originals[i].time);
      world.dos().sys_close(handle);
      world.dos().sys_set_attributes(tree.paths[i].c_str(),
                                     static_cast<uint16_t>(tree.originals[i].attributes));
    }
    std::mt19937 unused;
    initial = stamping.state_at(stamping.size(), PowerCutLog::Kept::kAll, unused);
  }
  // Converted once, by a plain run.
  std::vector<FileState> converted;
  {
    PowerCutLog scratch;
    World world(initial, scratch, image);
    std::string output;
    ASSERT_EQ(run_job(world, false, batch, output), kStatusOk) << output;
    for (const std::string& path : tree.paths) converted.push_back(world.file(path));
    for (std::size_t i = 0; i < tree.paths.size(); ++i) {
      ASSERT_NE(converted[i].bytes, tree.originals[i].bytes) << tree.paths[i];
    }
  }
  // The job, recorded.
  PowerCutLog job;
  job.initial = initial;
  PowerCutState done;
  {
    World world(initial, job, image);
    for (std::size_t i = 0; i < tree.paths.size(); ++i) {
      ASSERT_EQ(world.file(tree.paths[i]), tree.originals[i]) << tree.paths[i];
    }
    std::string output;
    ASSERT_EQ(run_job(world, true, batch, output), kStatusOk) << output;
    std::mt19937 unused;
    done = job.state_at(job.size(), PowerCutLog::Kept::kAll, unused);
  }
  replay_every_cut(tree, converted, job, image, batch, false);
  // huerestore after the whole job, recorded.
  PowerCutLog restore;
  restore.initial = done;
  {
    World world(done, restore, image);
    std::string output;
    ASSERT_EQ(run_restore(world, output), 0u) << output;
  }
  replay_every_cut(tree, converted, restore, image, batch, true);
}

TEST(JobPowerCut, OnAHostTreeEveryFileIsConvertedOnceAndRestored) {
  check_power_cuts(false, kBatch);
}

TEST(JobPowerCut, InAFatImageEveryFileIsConvertedOnceAndRestored) {
  check_power_cuts(true, kBatch);
}

// As a store that cannot batch copies (Windows') has every file done.
TEST(JobPowerCut, OneByOneEveryFileIsConvertedOnceAndRestored) { check_power_cuts(false, 0); }

}  // namespace
}  // namespace hueshift::driver
