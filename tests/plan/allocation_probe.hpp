#pragma once

namespace plenix::plan::testing {

/// Starts counting the heap allocations (operator new) of this thread.
void arm_allocation_probe();
/// Stops counting; returns the allocations made since the probe was armed.
int disarm_allocation_probe();

}  // namespace plenix::plan::testing
