#include "runner/script_file.h"

#include <QFile>

#include "runner/run_toolkit.h"

namespace corvload {

namespace {

// Reads the file in blocks and hands out one line at a time.
class LineReader {
 public:
  explicit LineReader(QFile& file) : file_(file) {}

  // Whether anything is left to read; false also after a read error (see Failed).
  bool AtEnd() {
    Fill();
    return pos_ >= buffer_.size();
  }
  bool Failed() const { return failed_; }

  QByteArray ReadLine() {
    QByteArray line;
    for (;;) {
      Fill();
      if (pos_ >= buffer_.size()) return line;
      const qsizetype cr = buffer_.indexOf('\r', pos_);
      if (cr < 0) {
        line += buffer_.mid(pos_);
        pos_ = buffer_.size();
        continue;
      }
      line += buffer_.mid(pos_, cr - pos_);
      pos_ = cr + 1;
      Fill();
      if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
      return line;
    }
  }

 private:
  void Fill() {
    if (pos_ < buffer_.size() || failed_) return;
    buffer_ = file_.read(kBlock);
    pos_ = 0;
    if (file_.error() != QFileDevice::NoError) {
      failed_ = true;
      buffer_.clear();
    }
  }

  static constexpr qint64 kBlock = 64 * 1024;
  QFile& file_;
  QByteArray buffer_;
  qsizetype pos_ = 0;
  bool failed_ = false;
};

ReadResult Fail(RunContext& run) {
  run.toolkit.Beep();
  run.toolkit.ShowMessageBox("An error ocurred while opening text file!", "Error",
                             BoxIcon::Critical);
  return ReadResult::Failed;
}

}  // namespace

ReadResult ReadTextFile(RunContext& run) {
  RunState& state = run.state;
  state.LastLineIndex = 0;
  QFile file(state.ScriptPath);
  if (state.ScriptPath.isEmpty() || !file.open(QIODevice::ReadOnly)) return Fail(run);
  LineReader reader(file);
  while (!reader.AtEnd()) {
    if (state.LastLineIndex > kMaxScriptLines - 1) return Fail(run);
    state.ScriptLines[static_cast<std::size_t>(state.LastLineIndex)] = reader.ReadLine();
    ++state.LastLineIndex;
    run.toolkit.ProcessEvents();
    if (run.toolkit.ProgramEnding()) return ReadResult::Failed;
  }
  if (reader.Failed()) return Fail(run);
  --state.LastLineIndex;
  return ReadResult::Read;
}

}  // namespace corvload
