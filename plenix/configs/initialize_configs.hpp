#pragma once

namespace plenix::configs {

/// Start-up of the configuration records, run once per process (later calls do nothing):
/// reads the description-file paths of the nine robot types, builds the IK registry's
/// default records and registers every record type in the ConfigStore. When the paths cannot
/// be read, nothing is registered and the error propagates; the next call tries again.
void initialize_configs();

}  // namespace plenix::configs
