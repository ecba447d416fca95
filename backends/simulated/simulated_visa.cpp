/*
 * Plays a GPIB bus in memory, so that programs can run without hardware. The instruments come from
 * DefaultBus or from a JSON file through LoadBus, and the constructor turns each description into
 * a ScpiInstrument kept under its address. Write passes bytes to the instrument at the session's
 * address and Read takes its waiting answer, or sleeps and times out as a silent instrument would.
 * The state belongs to the instrument and not to the session, so sessions at one address share it.
 */
#include "backends/simulated/simulated_visa.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/regular_file.h"

namespace corvload {

namespace {

// Longest a simulated read waits for an answer that never comes, even with an infinite timeout.
constexpr ViUInt32 kLongestSimulatedWaitMs = 60000;
// The longest reply delay a bus description may give: an hour, far beyond any timeout.
constexpr double kLongestReplyDelayMs = 3600000;

// Stands in for a missing "commands" key as well as serving the built-in instrument.
QStringList DefaultHeaders() {
  return {QStringLiteral("SYSTem:PRESet <none>"),
          QStringLiteral("SYSTem:VERSion? <none>"),
          QStringLiteral("[SOURce:]FREQuency[:CW] <numeric:Hz:1e3:6e9>"),
          QStringLiteral("[SOURce:]POWer[:LEVel] <numeric:dBm:-130:20>"),
          QStringLiteral("OUTPut[:STATe] <boolean>"),
          QStringLiteral("TRIGger:SOURce <IMMediate|EXTernal|BUS>"),
          QStringLiteral("INITiate[:IMMediate] <none>"),
          QStringLiteral("ABORt <none>"),
          QStringLiteral("DISPlay:TEXT <string>")};
}

const QByteArray kDefaultIdn = "Corvane,CRV-310,SIM0001,1.00";
constexpr qsizetype kLongestErrorQueryReply = 4096;

// From space to tilde; an empty text passes too.
bool IsPrintableAscii(const QString& text) {
  static const QRegularExpression printable(QStringLiteral("^[ -~]*$"));
  return printable.match(text).hasMatch();
}

// The errors a description says are queued at start; absent means none.
bool ReadQueuedErrors(const QJsonValue& value, std::vector<ScpiError>* errors) {
  if (value.isUndefined()) return true;
  if (!value.isArray()) return false;
  for (const QJsonValue& item : value.toArray()) {
    const QJsonObject error = item.toObject();
    const QJsonValue number = error.value("number");
    const QJsonValue text = error.value("text");
    // With both keys found, a size of exactly 2 means there is no other key. A double quote is
    // refused because a SCPI error answer puts the text between double quotes.
    if (!item.isObject() || error.size() != 2 || !number.isDouble() || !text.isString() ||
        !IsPrintableAscii(text.toString()) || text.toString().contains('"')) {
      return false;
    }
    const double n = number.toDouble();
    // The range of a signed 16-bit number, and no fractions: -113 passes, -113.5 and 40000 do not.
    // On false, errors read earlier stay in the vector, which does no harm as LoadBus then drops
    // the whole description.
    if (!(n >= -32768 && n <= 32767) || std::trunc(n) != n) return false;
    errors->push_back({static_cast<int>(n), text.toString().toLatin1()});
  }
  return true;
}

}  // namespace

std::vector<InstrumentDescription> SimulatedVisa::DefaultBus() {
  InstrumentDescription instrument;
  instrument.address = 7;
  instrument.idn = kDefaultIdn;
  instrument.headers = DefaultHeaders();
  return {instrument};
}

// All or nothing: the first fault ends the load, and the error names the file and the instrument,
// as in "lab.json: instrument 2: address 7 is used twice". An empty "instruments" array is
// accepted and gives a bus with no instruments.
std::optional<std::vector<InstrumentDescription>> SimulatedVisa::LoadBus(const QString& path,
                                                                         QString* error) {
  auto fail = [&](const QString& why) {
    *error = path + ": " + why;
    return std::nullopt;
  };
  QString readError;
  const std::optional<QByteArray> bytes = ReadRegularFile(path, &readError);
  if (!bytes) return fail(readError);
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return fail("not valid JSON at offset " + QString::number(parseError.offset) + ": " +
                parseError.errorString());
  }
  // For a document that is an array, object() is empty and the lookup gives undefined, so looking
  // before the check is harmless.
  const QJsonValue list = document.object().value("instruments");
  if (!document.isObject() || !list.isArray()) {
    return fail(R"(expected an object with an "instruments" array)");
  }
  // A whole number within [low, high]; JSON numbers are doubles, so 7.5 and 1e300 are refused
  // here rather than converted.
  auto whole = [](const QJsonValue& v, double low, double high) -> std::optional<qint64> {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!(d >= low && d <= high) || std::trunc(d) != d) return std::nullopt;
    return static_cast<qint64>(d);
  };
  static const QStringList kKeys = {"address",      "idn",          "commands",
                                    "replyDelayMs", "queuedErrors", "errorQueryReply"};
  std::vector<InstrumentDescription> bus;
  for (const QJsonValue& entry : list.toArray()) {
    // Counted from 1. Each accepted entry is added to the bus before the next is looked at, so the
    // size gives the position in the file.
    const QString where = "instrument " + QString::number(bus.size() + 1);
    if (!entry.isObject()) return fail(where + ": expected an object");
    const QJsonObject o = entry.toObject();
    // A misspelt key is refused, since otherwise its default would be used without a word.
    for (const QString& key : o.keys()) {
      if (!kKeys.contains(key)) {
        return fail(where + ": unknown key \"" + key + "\" (known: " + kKeys.join(", ") + ")");
      }
    }
    // The one key that must be there: a missing value is no number, so whole refuses it.
    const std::optional<qint64> address = whole(o.value("address"), 0, 30);
    if (!address) return fail(where + R"(: "address" must be a whole number from 0 to 30)");
    InstrumentDescription d;
    d.address = static_cast<int>(*address);
    // InstrumentAt finds an instrument by address alone, so two at one address could not be told
    // apart.
    if (std::any_of(bus.begin(), bus.end(),
                    [&](const auto& b) { return b.address == d.address; })) {
      return fail(where + ": address " + QString::number(d.address) + " is used twice");
    }
    const QJsonValue idn = o.value("idn");
    if (idn.isUndefined()) {
      d.idn = kDefaultIdn;
    } else {
      // The answer to *IDN? is one line of printable ASCII.
      if (!idn.isString() || !IsPrintableAscii(idn.toString())) {
        return fail(where + R"(: "idn" must be a text of printable ASCII characters)");
      }
      d.idn = idn.toString().toLatin1();
    }
    // An empty array is not the same as a missing key: it leaves the headers empty instead of
    // using the defaults.
    if (o.contains("commands")) {
      if (!o.value("commands").isArray()) return fail(where + R"(: "commands" must be an array)");
      for (const QJsonValue& c : o.value("commands").toArray()) {
        // This reason stands when the value is no string, because the pattern check is then
        // skipped; otherwise the check can set its own.
        QString why = QStringLiteral("not a text");
        if (!c.isString() || !ScpiInstrument::IsValidHeaderPattern(c.toString(), &why)) {
          // Shows the value as JSON, so that a number or object can be named too. QJsonDocument
          // holds only arrays and objects, so the value is wrapped in an array and the brackets
          // are cut off again: [12] becomes 12.
          return fail(where + ": command " +
                      QString::fromUtf8(QJsonDocument(QJsonArray{c}).toJson(QJsonDocument::Compact))
                          .chopped(1)
                          .mid(1) +
                      ": " + why);
        }
        d.headers << c.toString();
      }
    } else {
      d.headers = DefaultHeaders();
    }
    const QJsonValue delay = o.value("replyDelayMs");
    if (!delay.isUndefined()) {
      const std::optional<qint64> ms = whole(delay, 0, kLongestReplyDelayMs);
      if (!ms) {
        return fail(where +
                    R"(: "replyDelayMs" must be a whole number of milliseconds from 0 to )" +
                    QString::number(static_cast<qint64>(kLongestReplyDelayMs)));
      }
      d.replyDelay = std::chrono::milliseconds(*ms);
    }
    if (!ReadQueuedErrors(o.value("queuedErrors"), &d.queuedErrors)) {
      return fail(where + R"(: "queuedErrors" must be an array of {"number": N, "text": "..."})"
                          R"( with N a whole number from -32768 to 32767 and a printable text)");
    }
    const QJsonValue reply = o.value("errorQueryReply");
    if (!reply.isUndefined()) {
      // Any bytes, NUL included: what an instrument without an error queue might say.
      const QString text = reply.toString();
      // Characters up to 0xFF each become one byte in Latin-1, so the size in characters is also
      // the size in bytes and toLatin1 below loses nothing. A line feed would end the answer
      // early.
      if (!reply.isString() || text.size() > kLongestErrorQueryReply ||
          std::any_of(text.begin(), text.end(),
                      [](QChar c) { return c.unicode() > 0xFF || c == u'\n'; })) {
        return fail(where + R"(: "errorQueryReply" must be a text of at most )" +
                    QString::number(kLongestErrorQueryReply) +
                    " Latin-1 characters without a line feed");
      }
      d.errorQueryReply = text.toLatin1();
    }
    bus.push_back(d);
  }
  return bus;
}

// Without a sleeper the waits are real; a caller that passes its own decides how simulated time
// goes by.
SimulatedVisa::SimulatedVisa(std::vector<InstrumentDescription> instruments, Sleeper sleeper)
    : GpibBoard(Conventions{.firstHandle = 0x1000,
                            .goToLocalModes = 1u << VI_GPIB_REN_DEASSERT_GTL,
                            // REN itself is not simulated: the other modes do nothing.
                            .acceptedModes = ~(1u << VI_GPIB_REN_DEASSERT_GTL)}),
      sleep_(std::move(sleeper)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  for (InstrumentDescription& d : instruments) {
    // Copied first because the description is moved from in the next statement, and the order in
    // which arguments are evaluated is not fixed.
    const int address = d.address;
    instruments_.emplace(address, ScpiInstrument(std::move(d)));
  }
}

// Must happen here: once the base destructor runs, virtual calls no longer reach this class's
// overrides.
SimulatedVisa::~SimulatedVisa() { CloseEverything(); }

// Gives callers an object to hold even when the bus could not be loaded; its bus is empty and
// Usable returns VI_ERROR_INV_SETUP.
std::unique_ptr<SimulatedVisa> SimulatedVisa::Broken() {
  auto visa = std::make_unique<SimulatedVisa>(std::vector<InstrumentDescription>{});
  visa->broken_ = true;
  return visa;
}

// Null when nobody is at the address; callers must check.
ScpiInstrument* SimulatedVisa::InstrumentAt(int address) {
  const auto it = instruments_.find(address);
  return it == instruments_.end() ? nullptr : &it->second;
}

QString SimulatedVisa::Description() const {
  QStringList addresses;
  for (const auto& [address, instrument] : instruments_) addresses << QString::number(address);
  if (broken_) return QStringLiteral("simulated bus that could not be set up");
  return "simulated bus, instruments at " +
         (addresses.isEmpty() ? QStringLiteral("no address") : addresses.join(", "));
}

ViStatus SimulatedVisa::Usable() const { return broken_ ? VI_ERROR_INV_SETUP : VI_SUCCESS; }

// Succeeds even where no instrument is. The gap shows at the first exchange: Write returns
// VI_ERROR_NLISTENERS, and Read runs into its timeout.
ViStatus SimulatedVisa::OpenInstrument(int, ViUInt32, std::unique_ptr<Instrument>* instrument) {
  *instrument = std::make_unique<Instrument>();
  return VI_SUCCESS;
}

ViStatus SimulatedVisa::Write(Instrument& session, const ViByte* buf, ViUInt32 count,
                              ViUInt32* done) {
  ScpiInstrument* instrument = InstrumentAt(session.address);
  if (instrument == nullptr) return VI_ERROR_NLISTENERS;  // nobody accepts the bytes
  // Being addressed with data puts an instrument under remote control, until GoToLocal releases
  // it.
  instrument->SetRemote();
  instrument->Receive(QByteArray(reinterpret_cast<const char*>(buf), count));
  *done = count;
  return VI_SUCCESS;
}

ViStatus SimulatedVisa::Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) {
  // An infinite timeout is the largest ViUInt32 value, so it is cut to 60000 ms here; 2000 stays
  // 2000.
  const ViUInt32 timeout = std::min(session.timeoutMs, kLongestSimulatedWaitMs);
  ScpiInstrument* instrument = InstrumentAt(session.address);
  const std::chrono::milliseconds delay =
      instrument ? instrument->Description().replyDelay : std::chrono::milliseconds(0);
  // All three cases look the same to the caller: silence for the whole timeout. With a delay of
  // 5000 ms and a timeout of 2000 ms, Read sleeps 2000 ms and fails, and the answer stays with the
  // instrument. A delay equal to the timeout still succeeds.
  if (instrument == nullptr || !instrument->HasResponse() ||
      delay > std::chrono::milliseconds(timeout)) {
    sleep_(std::chrono::milliseconds(timeout));
    return VI_ERROR_TMO;
  }
  if (delay.count() > 0) sleep_(delay);
  // The part must be no longer than count, which is all the room the caller's buffer has.
  const QByteArray part = instrument->TakeResponse(count);
  std::memcpy(buf, part.constData(), static_cast<std::size_t>(part.size()));
  *done = static_cast<ViUInt32>(part.size());
  // VI_SUCCESS_MAX_CNT tells the caller that the buffer was too small for the whole answer and
  // that another Read gets more.
  return instrument->HasResponse() ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}

ViStatus SimulatedVisa::GoToLocal(Instrument& session) {
  ScpiInstrument* instrument = InstrumentAt(session.address);
  // The same answer as Write gives for an empty address.
  if (instrument == nullptr) return VI_ERROR_NLISTENERS;
  instrument->GoToLocal();
  return VI_SUCCESS;
}

// An instrument on the simulated bus holds nothing for a session.
ViStatus SimulatedVisa::CloseInstrument(Instrument&) { return VI_SUCCESS; }

}  // namespace corvload
