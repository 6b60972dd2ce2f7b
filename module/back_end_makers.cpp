/*
 * Calls the EWS, Graph and WebDAV installers one after another; the returned true reports no
 * outcome of theirs.
 */
#include "module/back_end_makers.h"

#include "exchange/ews_back_end.h"
#include "exchange/graph_back_end.h"
#include "exchange/webdav_back_end.h"

namespace qp::module {

bool InstallBackEndMakers() {
  exchange::InstallEwsBackEnd();
  exchange::InstallGraphBackEnd();
  exchange::InstallWebDavBackEnd();
  return true;
}

}  // namespace qp::module
