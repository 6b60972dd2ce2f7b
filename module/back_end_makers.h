// The back ends of the HTTP protocols, which live above the client, handed
// to it when the module loads.
#pragma once

namespace qp::module {

// Installs every maker; true, for use in a static initialiser.
bool InstallBackEndMakers();

}  // namespace qp::module
