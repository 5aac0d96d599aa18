#pragma once
// One file picker at a time: a command claims PickerBusy before it opens one, and the claim lets go
// of the flag however the command ends (answered, cancelled, failed, or its task dropped).
#include <optional>
#include <utility>

#include "src/downloads/download_state.hpp"

namespace glintmere {

// Holds PickerBusy from a successful claim until it is destroyed. Move-only.
class PickerClaim {
 public:
  // One sequentially consistent exchange: a claim when the flag was clear, none when another
  // command holds it (that claim is not disturbed).
  static std::optional<PickerClaim> claim(PickerBusy& picker) {
    if (picker.busy.exchange(true, std::memory_order_seq_cst)) return std::nullopt;
    return PickerClaim(picker);
  }

  PickerClaim(PickerClaim&& other) noexcept : picker_(std::exchange(other.picker_, nullptr)) {}
  PickerClaim& operator=(PickerClaim&&) = delete;
  PickerClaim(const PickerClaim&) = delete;
  ~PickerClaim() {
    if (picker_) picker_->busy.store(false, std::memory_order_seq_cst);
  }

 private:
  explicit PickerClaim(PickerBusy& picker) : picker_(&picker) {}
  PickerBusy* picker_;
};

}  // namespace glintmere
