#include "sim/prologix_adapter.h"

#include <QList>
#include <array>
#include <optional>

#include "visa/gpib_resource.h"

namespace corvload::sim {

namespace {

constexpr char kEscape = 27;
constexpr ViUInt16 kGoToLocal = VI_GPIB_REN_DEASSERT_GTL;

// A whole number from `text` within [low, high], or nothing.
std::optional<int> Number(const QByteArray& text, int low, int high) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::vector<PrologixLine> PrologixLineReader::Feed(const QByteArray& bytes) {
  std::vector<PrologixLine> lines;
  for (const char c : bytes) {
    if (!escaped_ && c == kEscape) {
      escaped_ = true;
      continue;
    }
    const bool literal = escaped_;
    escaped_ = false;
    if (!literal && (c == '\r' || c == '\n')) {
      if (std::exchange(overflowed_, false)) {
        // The end of a line too long to keep: nothing of it is handled.
      } else if (leadingPluses_ >= 2) {
        lines.push_back({true, all_.mid(2)});
      } else if (!data_.isEmpty()) {
        lines.push_back({false, data_});
      }
      all_.clear();
      data_.clear();
      leadingPluses_ = 0;
      continue;
    }
    if (overflowed_) continue;
    if (all_.size() >= kLongestLine) {
      overflowed_ = true;
      all_.clear();
      data_.clear();
      leadingPluses_ = 0;
      continue;
    }
    const bool plus = !literal && c == '+';
    if (plus && leadingPluses_ == all_.size()) ++leadingPluses_;
    all_ += c;
    if (!plus) data_ += c;
  }
  return lines;
}

PrologixAdapter::PrologixAdapter(Visa& bus, Model model) : bus_(bus), model_(model) {
  if (bus_.viOpenDefaultRM(&rm_) < VI_SUCCESS) rm_ = 0;
  saved_ = settings_;
}

PrologixAdapter::~PrologixAdapter() {
  if (rm_ != 0) bus_.viClose(rm_);
}

ViSession PrologixAdapter::SessionFor(int address) {
  const auto it = sessions_.find(address);
  if (it != sessions_.end()) return it->second;
  ViSession session = 0;
  const QByteArray name = GpibResourceName(address);
  if (rm_ == 0 || bus_.viOpen(rm_, name.constData(), VI_NO_LOCK, 0, &session) < VI_SUCCESS) {
    return 0;
  }
  sessions_[address] = session;
  return session;
}

void PrologixAdapter::Changed() {
  if (saveConfig_ != 0) saved_ = settings_;
}

QByteArray PrologixAdapter::Handle(const PrologixLine& line) {
  if (line.command) return Command(line.bytes);
  // In device mode data waits for a controller to address the adapter; none ever does here.
  if (settings_.mode != 1) return {};
  static const std::array<QByteArray, 4> kTerminators = {"\r\n", "\r", "\n", ""};
  Deliver(line.bytes + kTerminators[static_cast<std::size_t>(settings_.eos)]);
  if (settings_.autoRead != 0) return ReadFromBus(ReadEnd::Eoi, 0);
  return {};
}

void PrologixAdapter::Deliver(const QByteArray& data) {
  QByteArray& message = unfinished_[settings_.address];
  message += data;
  // Without EOI and without a final LF the instrument has not seen the end of the message.
  if (settings_.eoi == 0 && !message.endsWith('\n')) return;
  const ViSession session = SessionFor(settings_.address);
  ViUInt32 written = 0;
  // An absent listener is not reported to the host: the bytes are simply lost.
  if (session != 0) {
    bus_.viWrite(session, reinterpret_cast<const ViByte*>(message.constData()),
                 static_cast<ViUInt32>(message.size()), &written);
  }
  message.clear();
}

QByteArray PrologixAdapter::ReadFromBus(ReadEnd end, int character) {
  const ViSession session = SessionFor(settings_.address);
  if (session == 0) return {};
  bus_.viSetAttribute(session, VI_ATTR_TMO_VALUE,
                      static_cast<ViAttrState>(settings_.readTimeoutMs));
  QByteArray answer;
  bool sawEnd = false;
  for (;;) {
    std::array<ViByte, 512> chunk{};
    const ViUInt32 size = end == ReadEnd::Character ? 1 : static_cast<ViUInt32>(chunk.size());
    ViUInt32 got = 0;
    const ViStatus status = bus_.viRead(session, chunk.data(), size, &got);
    answer.append(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(got));
    // Nothing within the read timeout: the adapter gives up and says nothing.
    if (status != VI_SUCCESS && status != VI_SUCCESS_MAX_CNT) break;
    if (status == VI_SUCCESS) {
      sawEnd = true;
      break;
    }
    if (end == ReadEnd::Character && got == 1 && chunk[0] == character) break;
  }
  if (sawEnd && end != ReadEnd::Timeout && settings_.eotEnable != 0) {
    answer += static_cast<char>(settings_.eotChar);
  }
  return answer;
}

QByteArray PrologixAdapter::Command(const QByteArray& text) {
  const QList<QByteArray> words = text.simplified().split(' ');
  const QByteArray name = words.value(0).toLower();
  const QByteArray argument = words.value(1);
  const bool query = words.size() == 1;
  const bool controller = settings_.mode == 1;
  auto answer = [](int value) { return QByteArray::number(value) + "\r\n"; };
  // The settings that are set with a number and queried without one.
  struct Setting {
    const char* name;
    int Settings::*field;
    int low;
    int high;
  };
  static const std::array<Setting, 8> kSettings = {{
      {"mode", &Settings::mode, 0, 1},
      {"addr", &Settings::address, 0, 30},
      {"auto", &Settings::autoRead, 0, 1},
      {"eoi", &Settings::eoi, 0, 1},
      {"eos", &Settings::eos, 0, 3},
      {"read_tmo_ms", &Settings::readTimeoutMs, 1, 3000},
      {"eot_enable", &Settings::eotEnable, 0, 1},
      {"eot_char", &Settings::eotChar, 0, 255},
  }};
  for (const Setting& s : kSettings) {
    if (name != s.name) continue;
    if (query) return answer(settings_.*(s.field));
    // A secondary address may follow the primary one; the simulated instruments have none.
    if (const std::optional<int> value = Number(argument, s.low, s.high)) {
      settings_.*(s.field) = *value;
      Changed();
    }
    return {};
  }
  if (name == "savecfg") {
    if (query) return answer(saveConfig_);
    if (const std::optional<int> value = Number(argument, 0, 1)) saveConfig_ = *value;
    if (saveConfig_ != 0) saved_ = settings_;
    return {};
  }
  if (name == "ver") {
    return model_ == Model::Ethernet
               ? "Prologix GPIB-ETHERNET Controller version 01.06.06.00 (simulated)\r\n"
               : "Prologix GPIB-USB Controller version 6.107 (simulated)\r\n";
  }
  if (name == "rst") {
    // The adapter restarts with the settings it saved.
    settings_ = saved_;
    unfinished_.clear();
    return {};
  }
  if (!controller) return {};
  if (name == "read") {
    if (argument.isEmpty()) return ReadFromBus(ReadEnd::Timeout, 0);
    if (argument.toLower() == "eoi") return ReadFromBus(ReadEnd::Eoi, 0);
    if (const std::optional<int> character = Number(argument, 0, 255)) {
      return ReadFromBus(ReadEnd::Character, *character);
    }
    return {};
  }
  if (name == "loc") {
    if (const ViSession session = SessionFor(settings_.address)) {
      bus_.viGpibControlREN(session, kGoToLocal);
    }
    return {};
  }
  if (name == "clr") {
    // Selected Device Clear: the instrument forgets the message in progress and its answer.
    unfinished_.erase(settings_.address);
    if (const ViSession session = SessionFor(settings_.address)) {
      bus_.viSetAttribute(session, VI_ATTR_TMO_VALUE, 0);
      std::array<ViByte, 512> chunk{};
      ViUInt32 got = 0;
      while (bus_.viRead(session, chunk.data(), static_cast<ViUInt32>(chunk.size()), &got) ==
             VI_SUCCESS_MAX_CNT) {
      }
    }
    return {};
  }
  if (name == "ifc") {
    unfinished_.clear();
    return {};
  }
  if (name == "srq") return answer(0);  // no simulated instrument requests service
  // llo, trg, spoll, help and anything unknown: accepted without effect or answer.
  return {};
}

}  // namespace corvload::sim
