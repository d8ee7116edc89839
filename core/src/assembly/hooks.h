#pragma once

namespace corvane::core {

// Gives every lower room's hooks the upper room that answers them. Runs once per process, whatever
// the number of library instances; each later call returns at once.
void installAreaHooks();

}  // namespace corvane::core
