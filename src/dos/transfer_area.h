// The transfer area of a backend: the find record that searches fill, the
// backend's own until the program sets one (sys_set_transfer_area).
#pragma once

#include "dos/find_record.h"

namespace hueshift::dos {

class TransferArea {
 public:
  TransferArea() = default;
  TransferArea(const TransferArea&) = delete;
  TransferArea& operator=(const TransferArea&) = delete;

  FindRecord& record() { return *area_; }
  // Makes `record` the area; null makes it the backend's own again.
  void set(FindRecord* record) { area_ = record != nullptr ? record : &own_; }

 private:
  FindRecord own_{};
  FindRecord* area_ = &own_;
};

}  // namespace hueshift::dos
