// qp-certstore [--location CurrentUser|LocalMachine] [--store NAME] COMMAND
//   list               the certificates of the store (thumbprint, subject)
//   add FILE           the certificates of a PEM or DER file
//   remove THUMBPRINT  the certificate with this SHA-1 thumbprint
// Works on the platform's certificate stores in the platform home
// (QP_PLATFORM_HOME, else ~/.quillpost), the store "Root" of the current
// user by default: what TLS trusts beside the system's CA bundle.
// Exit status: 0 done, 1 failed, 2 usage.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/crypt/cert_store.h"
#include "tools/certstore/store_commands.h"

namespace {

const char kUsage[] =
    "usage: qp-certstore [--location CurrentUser|LocalMachine] [--store NAME] list\n"
    "       qp-certstore [--location ...] [--store NAME] add FILE (PEM or DER)\n"
    "       qp-certstore [--location ...] [--store NAME] remove THUMBPRINT (SHA-1 hex)\n"
    "The store is Root of CurrentUser unless given.\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "qp-certstore: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 2 : 0;
}

bool SetLocation(const char* text, certstore::StoreName* store) {
  if (strcasecmp(text, "CurrentUser") == 0) {
    store->location = qp::crypt::CERT_SYSTEM_STORE_CURRENT_USER;
    store->locationName = "CurrentUser";
  } else if (strcasecmp(text, "LocalMachine") == 0) {
    store->location = qp::crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE;
    store->locationName = "LocalMachine";
  } else {
    return false;
  }
  return true;
}

int Run(const certstore::StoreName& store, int count, char** args) {
  std::string command = count > 0 ? args[0] : "";
  if (command == "list" && count == 1) return certstore::ListStore(store);
  if (command == "add" && count == 2) return certstore::AddToStore(store, args[1]);
  if (command == "remove" && count == 2) return certstore::RemoveFromStore(store, args[1]);
  return Usage(count == 0 ? "no command" : "unknown command or wrong number of arguments");
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"location", required_argument, nullptr, 'l'},
                                    {"store", required_argument, nullptr, 's'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  certstore::StoreName store;
  SetLocation("CurrentUser", &store);
  for (int c; (c = getopt_long(argc, argv, "+l:s:h", kOptions, nullptr)) != -1;) {
    if (c == 'h') return Usage(nullptr);
    if (c == 'l' && !SetLocation(optarg, &store)) return Usage("--location is CurrentUser or LocalMachine");
    if (c == 's') store.name = optarg;
    if (c == '?') return Usage("bad option");
  }
  return Run(store, argc - optind, argv + optind);
}
