// A cheap sign that the registry changed, in this process or another: the
// "generation" file beside the hives holds a 64-bit counter that every hive
// writer bumps once its new file is in place. A reader maps the file once per
// platform home and compares the counter with the value its cache was filled
// at, so asking costs no system call.
#pragma once

#include <cstdint>
#include <string>

namespace qp::registry {

struct Generation {
  uint64_t file = 0;   // which mapping of which home's file; 0: none there
  uint64_t count = 0;  // the counter in that file
  uint64_t local = 0;  // this process's own hive writes
  // Without a generation file nothing tells of a change: cache nothing.
  bool Known() const { return file != 0; }
  bool operator==(const Generation&) const = default;
};

// The generation of the current platform home (QP_PLATFORM_HOME as it is
// now). A file deleted or replaced under a running process is noticed
// within a second; a change made through it is seen at once.
Generation CurrentGeneration();

// Called by a hive writer after its new file is in place.
void AdvanceGeneration(const std::string& registryDir);

// True while the calling thread reads HKEY_CLASSES_ROOT through an override;
// what it reads then is not the registry the generation speaks for.
bool ClassesRootOverridden();

}  // namespace qp::registry
