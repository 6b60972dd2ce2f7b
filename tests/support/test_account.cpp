/*
 * Makes system accounts by running useradd, chpasswd and userdel, one per prefix for the process,
 * and keeps their names in a map so later calls get the same one. The map is a function static
 * whose destructor deletes the accounts at normal exit. Accounts left behind are recognised by the
 * process id in their name and deleted before a new one is made.
 */
#include "tests/support/test_account.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace qp::test {
namespace {

std::string Tool(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/"})
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return std::string(dir) + name;
  // Left to the PATH search of execvp when none of the directories has it.
  return name;
}

// Runs the step until it succeeds (up to 5 s), as the password files are
// locked by whoever changes them.
bool Retried(const std::vector<std::string>& argv, const std::string& input) {
  // Twenty tries with 250 ms after each make the 5 s, besides the time the program itself takes. A
  // failure of another kind, such as not being root, is retried just as long.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string out;
    if (RunProgram(argv, input, &out) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

void Remove(const std::string& name) { Retried({Tool("userdel"), name}, ""); }

// Accounts "<prefix>-<pid>" whose process is gone.
void RemoveOrphans(const std::string& prefix) {
  // Names are collected first and removed after the walk, so userdel does not change the password
  // database while it is being read.
  std::vector<std::string> orphans;
  ::setpwent();
  while (const passwd* p = ::getpwent()) {
    std::string name = p->pw_name;
    // The dash belongs to the match: with the prefix "qp", "qp-123" fits and "qpx-123" does not.
    if (name.rfind(prefix + "-", 0) != 0) continue;
    long pid = std::strtol(name.c_str() + prefix.size() + 1, nullptr, 10);
    // Signal 0 only asks whether the process exists. EPERM would mean it does, so only ESRCH
    // counts as gone. Text that is no number gives 0, which kill would take for the own process
    // group.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) orphans.push_back(name);
  }
  ::endpwent();
  for (const std::string& name : orphans) Remove(name);
}

// The accounts this process made, removed as it exits.
struct Made {
  std::mutex lock;
  std::map<std::string, std::string> byPrefix;
  ~Made() {
    for (const auto& [prefix, name] : byPrefix) Remove(name);
  }
};

Made& Accounts() {
  static Made made;
  return made;
}

}  // namespace

std::string RandomPassword() {
  static const char kChars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string password;
  for (int i = 0; i < 24; ++i) {
    unsigned char b = 0;
    random.read(reinterpret_cast<char*>(&b), 1);
    // The alphabet has 56 characters; the minus one leaves out the terminating zero. It has no
    // colon or line end, which would break the "name:password" line for chpasswd.
    password += kChars[b % (sizeof kChars - 1)];
  }
  return password;
}

std::string ProcessAccount(const std::string& prefix, const std::string& password, std::string* error) {
  Made& made = Accounts();
  std::lock_guard<std::mutex> hold(made.lock);
  // The password of a later call for the same prefix is not applied.
  if (auto found = made.byPrefix.find(prefix); found != made.byPrefix.end()) return found->second;
  RemoveOrphans(prefix);
  std::string name = prefix + "-" + std::to_string(::getpid());
  // An account of this name may remain from an earlier process with the same id. RemoveOrphans
  // keeps it, as that id is alive again, and it is taken over here.
  bool ok = ::getpwnam(name.c_str()) || Retried({Tool("useradd"), "-M", "-s", "/usr/sbin/nologin", name}, "");
  if (ok && !password.empty()) ok = Retried({Tool("chpasswd")}, name + ":" + password + "\n");
  if (!ok) {
    // An account made without its password being set is removed again, as it is not in the map and
    // would outlive the process.
    if (::getpwnam(name.c_str())) Remove(name);
    *error = "could not make the account " + name + " (tests that need it run as root)";
    return "";
  }
  made.byPrefix[prefix] = name;
  return name;
}

}  // namespace qp::test
