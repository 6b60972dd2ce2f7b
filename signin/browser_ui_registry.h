// What the registry says about the installed browser: its version and the
// path of its program (the App Paths entry).
#pragma once

#include <string>

namespace qp::signin {

// The first of "svcUpdateVersion", "svcVersion" and "version" that holds a
// usable text decides, even when that text is empty; none gives empty.
std::u16string InstalledBrowserVersion();

// The program's path; false when the entry is missing or unusable.
bool InstalledBrowserPath(std::u16string* path);

}  // namespace qp::signin
