// Where the job journal takes the moment of each line: the system's clock
// in UTC, or, in tests, a fixed one.
#pragma once

#include <string>
#include <utility>

namespace hueshift::job {

class JobClock {
 public:
  JobClock() = default;
  JobClock(const JobClock&) = delete;
  JobClock& operator=(const JobClock&) = delete;
  virtual ~JobClock() = default;
  // The current moment, "2026-12-24T20:59:10Z".
  virtual std::string now() = 0;
};

class SystemJobClock final : public JobClock {
 public:
  std::string now() override;
};

class FixedJobClock final : public JobClock {
 public:
  explicit FixedJobClock(std::string when) : when_(std::move(when)) {}
  std::string now() override { return when_; }

 private:
  std::string when_;
};

// "2026-12-24T20:59:10Z" as "2026-12-24 20:59:10 UTC", for the output.
std::string readable_moment(const std::string& at);

}  // namespace hueshift::job
