#include "module/back_end_makers.h"

#include "exchange/ews_back_end.h"

namespace qp::module {

bool InstallBackEndMakers() {
  exchange::InstallEwsBackEnd();
  return true;
}

}  // namespace qp::module
