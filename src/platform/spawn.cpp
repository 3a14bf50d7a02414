/*
 * Starts a helper with posix_spawn: stdin comes from /dev/null, stdout and stderr can go to files,
 * the working folder can be set, and the signal mask and dispositions are reset. ChildProcess owns
 * the pid, plus a pidfd where the kernel offers pidfd_open. Wait calls the non-blocking Reap
 * between waits on the pidfd, or between sleeps without one. Stop kills the child and then blocks
 * in Reap; the destructor calls Stop before closing the pidfd.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qv {

namespace {

// Returns -1 when the syscall is not defined or fails. The descriptor is marked close-on-exec so
// later children do not inherit it.
int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return int(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& workingFolder) {
  return Start(program, args, workingFolder, {}, {});
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& workingFolder,
                                                  const std::filesystem::path& output,
                                                  const std::filesystem::path& error) {
  // posix_spawn takes non-const char*, so the program text and copies of the arguments provide
  // writable buffers that outlive the spawn call; argv[0] is the program path.
  std::string programText = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(programText.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  bool ok = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
  const int outputFlags = O_WRONLY | O_CREAT | O_TRUNC;
  // Output files are opened with mode 0666 before the umask is applied. If an open fails in the
  // child, posix_spawn fails.
  if (ok && !output.empty())
    ok = ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), outputFlags, 0666) == 0;
  if (ok && !error.empty())
    ok = ::posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), outputFlags, 0666) == 0;
  std::string folder = workingFolder.string();
  if (ok && !folder.empty()) ok = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;

  // A converter must not inherit signals the caller blocks or ignores.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  // An empty mask and default handling for every signal leave the child with the default signal
  // state.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // glibc reports a failed exec (missing program, bad folder) as the result here.
  int rc = ok ? ::posix_spawn(&pid, programText.c_str(), &actions, &attr, argv.data(), environ) : -1;
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0 || pid <= 0) return nullptr;
  return std::unique_ptr<ChildProcess>(new ChildProcess(int(pid)));
}

// The pid stays allocated until this object reaps it, so the pidfd opened after the spawn refers
// to this child.
ChildProcess::ChildProcess(int pid) : pid_(pid), pidFd_(OpenPidFd(pid)) {}

ChildProcess::~ChildProcess() {
  Stop();
  if (pidFd_ >= 0) ::close(pidFd_);
}

// Once the child has ended, later calls return true at once. If waitpid fails with anything but
// EINTR, the child counts as ended and status_ keeps its defaults: not exited, code -1, signal 0.
bool ChildProcess::Reap(bool block) {
  if (ended_) return true;
  int raw = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Reaped elsewhere (or never ours): nothing more can be learnt of it.
      ended_ = true;
      return true;
    }
    return false;  // still running
  }
  ended_ = true;
  if (WIFEXITED(raw)) {
    status_.exited = true;
    status_.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status_.signal = WTERMSIG(raw);
  }
  return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (Reap(false)) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    // One millisecond is added so that rounding down to 0 cannot turn poll into a busy loop.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                std::chrono::milliseconds(1);
    if (pidFd_ >= 0) {
      pollfd p{pidFd_, POLLIN, 0};
      int r = ::poll(&p, 1, int(left.count()));
      // On a poll error the pidfd is dropped, and the loop carries on with sleeps.
      if (r < 0 && errno != EINTR) {
        ::close(pidFd_);
        pidFd_ = -1;
      }
    } else {
      // No pidfd on this kernel: poll the status with a slowly growing pause.
      std::this_thread::sleep_for(std::min(pause, left));
      if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
  }
}

void ChildProcess::Stop() {
  if (ended_) return;
  if (Reap(false)) return;
  ::kill(pid_, SIGKILL);
  Reap(true);
}

}  // namespace qv
