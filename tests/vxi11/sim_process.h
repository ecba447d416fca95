#pragma once
// corvload-sim as a child process: started with some arguments, its service lines read from
// standard output, its call log (standard error) kept in a file.
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>

namespace corvload::testing {

class SimProcess {
 public:
  // Starts the program and waits (a few seconds at most) for one line per service.
  // `openFileLimit`: the program's RLIMIT_NOFILE (0: as this process's).
  SimProcess(const QStringList& arguments, int services, int openFileLimit = 0);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status of a program that ended before it announced its services (-1: it did not).
  int EarlyExit() const { return earlyExit_; }
  const QStringList& Lines() const { return lines_; }
  // The port of the first line that names a service of that kind ("VXI-11", "SCPI socket").
  quint16 PortOf(const QString& service) const;

  // The call log so far.
  QString Log() const;

  void Signal(int signal) const;
  // Ends the program with SIGTERM and returns its exit status (-1 if it had to be killed).
  int Terminate();
  void Kill();

 private:
  pid_t pid_ = -1;
  int earlyExit_ = -1;
  QString logPath_;
  QStringList lines_;
};

// The descriptors this process has open, to find leaked sockets.
int OpenDescriptorCount();

// A port on 127.0.0.1 that nothing listens on (it was just bound and released).
quint16 ClosedPort();

}  // namespace corvload::testing
