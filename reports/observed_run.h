#pragma once
// Observers of a run: what one saw of it (the lines, the errors pending before line 1, the
// verdict), which the reports are made from, and a fan-out so that the progress line can watch
// the same run.
#include <QList>
#include <optional>
#include <vector>

#include "runner/run_observer.h"

namespace corvload {

class ObservedRun : public RunObserver {
 public:
  void RunStarted(int lines) override { lineCount_ = lines; }
  void ErrorsPending(const QList<QByteArray>& details) override { pendingErrors_ += details; }
  void LineStarted(int) override {}
  void LineFinished(const LineResult& result) override { lines_ << result; }
  void RunFinished(RunVerdict verdict) override { verdict_ = verdict; }

  int LineCount() const { return lineCount_; }
  const QList<LineResult>& Lines() const { return lines_; }
  const QList<QByteArray>& PendingErrors() const { return pendingErrors_; }
  // Nothing until the run has finished.
  std::optional<RunVerdict> Verdict() const { return verdict_; }

 private:
  int lineCount_ = 0;
  QList<LineResult> lines_;
  QList<QByteArray> pendingErrors_;
  std::optional<RunVerdict> verdict_;
};

class ObserverFanOut : public RunObserver {
 public:
  void Add(RunObserver& observer) { observers_.push_back(&observer); }

  void RunStarted(int lines) override {
    for (RunObserver* o : observers_) o->RunStarted(lines);
  }
  void ErrorsPending(const QList<QByteArray>& details) override {
    for (RunObserver* o : observers_) o->ErrorsPending(details);
  }
  void LineStarted(int number) override {
    for (RunObserver* o : observers_) o->LineStarted(number);
  }
  void LineFinished(const LineResult& result) override {
    for (RunObserver* o : observers_) o->LineFinished(result);
  }
  void RunFinished(RunVerdict verdict) override {
    for (RunObserver* o : observers_) o->RunFinished(verdict);
  }

 private:
  std::vector<RunObserver*> observers_;
};

}  // namespace corvload
