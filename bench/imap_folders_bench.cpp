// The IMAP4 folder list on growing inputs: a LIST and LSUB answer of range(0)
// folders made into the flat list and its tree, and one LIST line naming a
// folder range(0) levels deep. The answers come from a script, so only the
// list's own work is measured; each size's time should grow in proportion
// to it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "QuillpostObj.h"
#include "bench/registered_module.h"
#include "client/imap4_folder_tree.h"
#include "client/imap_folders.h"
#include "client/mail_client.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"

namespace {

using qp::client::ImapCommands;
using qp::client::Reply;

// Answers LIST with one text and LSUB with another, as a server would.
class ListAnswers final : public ImapCommands {
 public:
  ListAnswers(std::string list, std::string lsub) : list_(std::move(list)), lsub_(std::move(lsub)) {}
  bool Run(const std::string& command, Reply* reply) override {
    const std::string& data = command.rfind("LSUB", 0) == 0 ? lsub_ : list_;
    reply->status = "OK";
    reply->text = data + "A0001 OK done\r\n";
    reply->dataLength = data.size();
    return true;
  }

 private:
  std::string list_, lsub_;
};

// The flat list made anew from the answers, then the tree hosts get.
void RefreshAndBuild(benchmark::State& state, const std::string& list, const std::string& lsub) {
  qp::frame::ComPtr<IMailClient> client;
  if (qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()) != S_OK) {
    state.SkipWithError("no MailClient");
    return;
  }
  CMailClient* impl = static_cast<CMailClient*>(client.get());
  ListAnswers answers(list, lsub);
  for (auto _ : state) {
    impl->State().folderListValid = false;
    impl->State().delimiter = '/';
    if (!qp::client::ImapRefreshFolderList(*impl, answers)) state.SkipWithError("refresh failed");
    VARIANT tree;
    VariantInit(&tree);
    if (!BuildFolderTree(impl->State().folderList, "", &tree)) state.SkipWithError("no tree");
    VariantClear(&tree);
    impl->State().folderList.clear();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// range(0) folders, 100 below each of range(0) / 100 parents, every one
// subscribed.
void ImapFolderListWide(benchmark::State& state) {
  std::string list, lsub;
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::string name = "\"Parent" + std::to_string(i / 100) + "/Folder" + std::to_string(i) + "\"";
    list += "* LIST (\\HasNoChildren) \"/\" " + name + "\r\n";
    lsub += "* LSUB () \"/\" " + name + "\r\n";
  }
  RefreshAndBuild(state, list, lsub);
}
BENCHMARK(ImapFolderListWide)->RangeMultiplier(2)->Range(2500, 20000)->Unit(benchmark::kMillisecond);

// One folder range(0) levels deep ("a/a/.../a": 2 bytes a level, so 10,000
// levels make a 20 KB LIST line).
void ImapFolderListDeep(benchmark::State& state) {
  std::string name = "a";
  for (int64_t i = 1; i < state.range(0); ++i) name += "/a";
  RefreshAndBuild(state, "* LIST () \"/\" \"" + name + "\"\r\n", "");
}
BENCHMARK(ImapFolderListDeep)->RangeMultiplier(2)->Range(1250, 10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  return qp::bench::RunInApartment(argc, argv);
}
