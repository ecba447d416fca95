/*
 * Runs the simulator as a forked child: its standard output comes back through a pipe, one line
 * per service, and its standard error goes to a temporary file that Log() rereads on each call.
 * The constructor returns with the wanted number of lines or with no child left. A pid_ of -1
 * means no child, and each path that reaps the child sets it, so no later signal can hit a reused
 * process id.
 */
#include "vxi11/sim_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <chrono>
#include <thread>
#include <vector>

namespace corvload::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SimProcess::SimProcess(const QStringList& arguments, int services, int openFileLimit) {
  QTemporaryFile log(QDir::tempPath() + "/corvload-sim-log-XXXXXX");
  // The file must outlive this object, since the child opens it by name; the destructor removes
  // it.
  log.setAutoRemove(false);
  if (!log.open()) return;
  logPath_ = log.fileName();
  log.close();

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  // Built before the fork, so the child allocates nothing before execv. argv points into storage,
  // which must not change from here on.
  std::vector<QByteArray> storage{QByteArray(CORVLOAD_SIM_PROGRAM)};
  for (const QString& a : arguments) storage.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const QByteArray logPath = logPath_.toLocal8Bit();

  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int err = open(logPath.constData(), O_WRONLY | O_TRUNC);
    if (err >= 0) dup2(err, STDERR_FILENO);
    if (openFileLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(openFileLimit), static_cast<rlim_t>(openFileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent; EarlyExit() then
    // gives 127.
    _exit(127);
  }
  // With this copy open, the read below would never see the end of the child's output.
  close(out[1]);
  QByteArray buffer;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (lines_.size() < services && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) {
        // 128 stands for a death by signal, which has no exit status.
        earlyExit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        pid_ = -1;
      }
      break;
    }
    buffer.append(chunk, n);
    qsizetype end = 0;
    // A chunk may end inside a line: "ab\ncd" yields "ab" and keeps "cd" for the next read.
    while ((end = buffer.indexOf('\n')) >= 0) {
      lines_ << QString::fromUtf8(buffer.left(end));
      buffer.remove(0, end + 1);
    }
  }
  close(out[0]);
  if (lines_.size() < services) Kill();
}

SimProcess::~SimProcess() {
  Kill();
  if (!logPath_.isEmpty()) QFile::remove(logPath_);
}

quint16 SimProcess::PortOf(const QString& service) const {
  static const QRegularExpression where(QStringLiteral(R"( on [^ ]*:(\d+))"));
  for (const QString& line : lines_) {
    if (!line.startsWith(service)) continue;
    const QRegularExpressionMatch m = where.match(line);
    if (m.hasMatch()) return static_cast<quint16>(m.captured(1).toUInt());
  }
  return 0;
}

QString SimProcess::Log() const {
  QFile file(logPath_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void SimProcess::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

int SimProcess::Terminate() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SimProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The 2 are the entries . and .. in the listing.
int OpenDescriptorCount() { return static_cast<int>(QDir("/proc/self/fd").count()) - 2; }

quint16 ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0, so the kernel picks a free one, which getsockname reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace corvload::testing
