// Starting, stopping and waiting for the programs the tests run.
#include "tests/support/processes.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace window_test {

using namespace std::chrono_literals;

namespace {

// Whatever the tests start (window managers, their session buses, Wine, the
// program) keeps its settings, caches and logs in the build tree rather than
// in the home folder of whoever runs the tests.
const bool home_in_build_tree = [] {
  // This runs while the test binary's globals are set up, and changes the process's own
  // environment, which EnvironmentWith copies for each child. The XDG variables are set beside
  // HOME because a value inherited from the user would take precedence over it.
  const std::string home = ZARNCPU_TEST_HOME;
  const std::pair<const char*, std::string> folders[] = {{"HOME", home},
                                                         {"XDG_CONFIG_HOME", home + "/.config"},
                                                         {"XDG_CACHE_HOME", home + "/.cache"},
                                                         {"XDG_DATA_HOME", home + "/.local/share"},
                                                         {"XDG_STATE_HOME", home + "/.local/state"}};
  for (const auto& [variable, folder] : folders) {
    std::filesystem::create_directories(folder);
    setenv(variable, folder.c_str(), 1);
  }
  return true;
}();

}  // namespace

// Entries whose key is to change are left out of the copy first, so no key appears twice. An empty
// value does not unset a variable: {"DISPLAY", ""} gives the entry "DISPLAY=".
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string line = *entry;
    const std::string key = line.substr(0, line.find('='));
    if (!changes.contains(key)) env.push_back(line);
  }
  for (const auto& [key, value] : changes) env.push_back(key + "=" + value);
  return env;
}

pid_t SpawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::function<bool()>& in_child, bool own_group) {
  // The pointer arrays are built before the fork because the child must not allocate memory; they
  // point into argv and env, which stay alive through the call.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The child tells why it could not start through a pipe that its exec
  // closes.
  int failure[2];
  if (pipe2(failure, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + argv[0] + ": no pipe");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    if (own_group) setpgid(0, 0);
    // Killed with the test, however the test ends: one that crashes runs no
    // destructor, and its servers and programs would live on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between fork and prctl, its death signal will never come; a changed parent
    // id shows that, and the child gives up.
    if (getppid() != parent) _exit(127);
    if (in_child()) execvpe(args[0], args.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(failure[1], &error, sizeof error);
    _exit(127);
  }
  // The parent's own write end has to go first: read sees the end of the pipe only when no write
  // end is open, and would otherwise hang after a successful exec.
  close(failure[1]);
  int error = pid < 0 ? errno : 0;
  // Blocks until the child has either run exec (read gives 0, error stays 0) or sent its errno, in
  // which case it is reaped here. On return the process group, if asked for, is therefore already
  // in place for Stop.
  if (pid > 0 && read(failure[0], &error, sizeof error) == sizeof error) waitpid(pid, nullptr, 0);
  close(failure[0]);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& stderr_path, bool own_group) {
  // Taken before the fork, so that the lambda has nothing left to do in the child but open and
  // dup2.
  const char* errors = stderr_path.c_str();
  return SpawnWith(
      argv, env,
      [errors] {
        const int null = open("/dev/null", O_WRONLY);
        const int file = open(errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return null >= 0 && file >= 0 && dup2(null, 1) == 1 && dup2(file, 2) == 2;
      },
      own_group);
}

void Stop(pid_t& pid, bool group) {
  // Besides making a second Stop harmless, this keeps -1 and 0 from kill, where they mean every
  // process that may be signalled and the caller's own group.
  if (pid <= 0) return;
  const pid_t target = group ? -pid : pid;
  kill(target, SIGTERM);
  // Up to 200 looks 10 ms apart give the process about 2 seconds to end by itself. Only the
  // process pid names is waited for, also when the whole group is signalled.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(target, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (!stderr_path.empty()) unlink(stderr_path.c_str());
    // The source is left with pid -1 and no path, so its destructor neither kills the process nor
    // removes the file that now belong here.
    pid = std::exchange(other.pid, -1);
    stderr_path = std::exchange(other.stderr_path, {});
    started = other.started;
    exit_code = other.exit_code;
  }
  return *this;
}

Child::~Child() {
  if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  if (!stderr_path.empty()) unlink(stderr_path.c_str());
}

std::string Child::Stderr() const { return ReadFile(stderr_path); }

std::optional<int> WaitExit(Child& child, std::chrono::milliseconds timeout, bool* core_dumped) {
  // A child already waited for gives its stored result again, which is still nullopt after a
  // time-out.
  if (child.pid <= 0) return child.exit_code;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(child.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      child.pid = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(2ms);
  }
  // Once reaped, the id may be given to another process, so it is forgotten before the destructor
  // could signal it.
  child.pid = -1;
  if (core_dumped) *core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  // A child ended by SIGSEGV (11) gives 139; one that calls exit(3) gives 3.
  child.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return child.exit_code;
}

std::vector<std::string> AsNobody(const std::vector<std::string>& command, bool keep_file_capabilities) {
  // The parent-death signal is cleared when the user changes: setpriv sets it again.
  std::vector<std::string> argv = {"setpriv",        "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups", "--pdeathsig",    "keep"};
  if (!keep_file_capabilities) argv.insert(argv.end(), {"--inh-caps=-all", "--bounding-set=-all"});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

bool NobodyAvailable() {
  std::string line;
  for (const std::string& word : AsNobody({"true"}, true)) line += word + " ";
  // Runs "true" through the same setpriv command; a missing setpriv or an unknown user or group
  // makes the shell's status non-zero.
  return std::system((line + "2>/dev/null").c_str()) == 0;
}

std::string ProgramUnderTest(const std::string& built) {
  const char* chosen = std::getenv("ZARNCPU_PROGRAM");
  // A variable that is set but empty counts as not set.
  return chosen && *chosen ? chosen : built;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string MakeTestFile(const std::string& prefix) {
  const std::string folder = std::string(ZARNCPU_TEST_HOME) + "/tmp";
  std::filesystem::create_directories(folder);
  std::string path = folder + "/" + prefix + "-XXXXXX";
  // mkstemp writes the chosen name over the X's in path and creates the file at once, so no other
  // test can get the same name.
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot make a file under " + folder);
  close(fd);
  return path;
}

}  // namespace window_test
