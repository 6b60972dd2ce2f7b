#include "exchange/graph_back_end.h"

#include "client/http_back_end_makers.h"

namespace qp::exchange {

bool GraphBackEnd::Connect() {
  session_.State().delimiter = '/';
  return graph_.Connect();
}

std::unique_ptr<client::MailBackEnd> MakeGraphBackEnd(client::HttpSession& session) {
  return std::make_unique<GraphBackEnd>(session);
}

void InstallGraphBackEnd() { client::InstallHttpBackEndMaker(4, &MakeGraphBackEnd); }

}  // namespace qp::exchange
