#pragma once
// A simulated Prologix-style GPIB adapter in front of the simulated bus, without a connection:
// it splits what the host sends into lines and answers each one. It understands the "++"
// commands of the adapter's published command set and ignores the others, as the adapter does.
// The server in sim/prologix_service.h puts it on a TCP port or a pseudo-terminal.
#include <QByteArray>
#include <map>
#include <vector>

#include "visa/visa.h"

namespace corvload::sim {

// One line from the host as the adapter sees it.
struct PrologixLine {
  bool command = false;  // it started with "++"; `bytes` then holds what follows
  QByteArray bytes;
  bool operator==(const PrologixLine&) const = default;
};

// Splits what the host sends into lines. An unescaped CR or LF ends a line; ESC makes the next
// byte data whatever it is; a line that starts with an unescaped "++" is a command, and any
// other unescaped '+' is dropped. A line longer than kLongestLine is dropped whole, as the
// adapter's buffer overflows; so the reader never holds more than that.
class PrologixLineReader {
 public:
  static constexpr qsizetype kLongestLine = 1 << 20;

  std::vector<PrologixLine> Feed(const QByteArray& bytes);

 private:
  QByteArray all_;   // every byte of the line, escapes removed
  QByteArray data_;  // the same without unescaped '+'
  qsizetype leadingPluses_ = 0;
  bool escaped_ = false;
  bool overflowed_ = false;  // the line so far was too long: dropped up to its end
};

// The adapter itself: settings, addressing and the GPIB side, driving the bus through Visa.
class PrologixAdapter {
 public:
  enum class Model { Ethernet, Usb };
  struct Settings {
    int mode = 1;  // 1 controller, 0 device
    int address = 0;
    int autoRead = 0;
    int eoi = 1;
    int eos = 0;  // 0 CR LF, 1 CR, 2 LF, 3 nothing appended to data
    int readTimeoutMs = 500;
    int eotEnable = 0;
    int eotChar = 0;
    bool operator==(const Settings&) const = default;
  };

  PrologixAdapter(Visa& bus, Model model);
  ~PrologixAdapter();
  PrologixAdapter(const PrologixAdapter&) = delete;
  PrologixAdapter& operator=(const PrologixAdapter&) = delete;

  // One line from the host; what the adapter sends back.
  QByteArray Handle(const PrologixLine& line);
  const Settings& Current() const { return settings_; }

 private:
  enum class ReadEnd { Timeout, Eoi, Character };
  QByteArray Command(const QByteArray& text);
  QByteArray ReadFromBus(ReadEnd end, int character);
  void Deliver(const QByteArray& data);
  ViSession SessionFor(int address);
  void Changed();

  Visa& bus_;
  Model model_;
  ViSession rm_ = 0;
  std::map<int, ViSession> sessions_;
  // Bytes an instrument has received without the end of a message yet.
  std::map<int, QByteArray> unfinished_;
  Settings settings_;
  Settings saved_;
  int saveConfig_ = 1;
};

}  // namespace corvload::sim
