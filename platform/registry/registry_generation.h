// A cheap sign that the registry changed, in this process or another: every
// hive write appends one byte to "generation" beside the hives, so the file's
// size moves on with each write and one stat tells a reader whether what it
// derived from the registry still holds.
#pragma once

#include <sys/types.h>

#include <string>

namespace qp::registry {

struct Generation {
  std::string home;  // tests move the platform home per process
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  bool operator==(const Generation&) const = default;
};

// One stat of the generation file of the current platform home.
Generation CurrentGeneration();

// Called by a hive writer after its new file is in place.
void AdvanceGeneration(const std::string& registryDir);

// True while the calling thread reads HKEY_CLASSES_ROOT through an override;
// what it reads then is not the registry the generation speaks for.
bool ClassesRootOverridden();

}  // namespace qp::registry
