/*
 * Runs messages against a table of command patterns and keeps settings as ready-made answer text.
 * Receive cuts a write into messages, ExecuteMessage cuts those into units, and ExecuteUnit finds
 * the pattern, reads the data and has them checked before it stores a value or asks QueryAnswer
 * for a reply. The replies of one message become the single pending response_, which TakeResponse
 * hands out. Faults go through Push into errors_, where the error query takes them out oldest
 * first.
 */
#include "instruments/scpi_instrument.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "instruments/message_parser.h"

namespace corvload {

// The parser's and the patterns' vocabulary, and the faults the instrument queues.
using namespace scpi;

namespace {

// Commands every instrument on the bus understands: the IEEE 488.2 common commands and the
// error queue query. *OPC is both a command and a query, so it is listed in both forms.
const char* const kBuiltInHeaders[] = {
    "*CLS <none>",  "*ESE <integer:0:255>", "*ESR? <none>", "*IDN? <none>",
    "*OPC <none>",  "*OPC? <none>",         "*RST <none>",  "*SRE <integer:0:255>",
    "*STB? <none>", "*TST? <none>",         "*WAI <none>",  "SYSTem:ERRor[:NEXT]? <none>"};

// How many of `unit` one `suffix` stands for: the unit itself or the unit with a multiplier
// ("KHZ", "MV"). As SCPI has it, M is milli except before HZ and OHM, where it is mega.
std::optional<double> Multiplier(const QByteArray& suffix, const QByteArray& unit) {
  if (suffix == unit) return 1.0;
  if (unit.startsWith("DB") || !suffix.endsWith(unit)) return std::nullopt;
  // The prefix is what is left once the unit is taken off: with the unit "A", "MA" leaves "M" and
  // is milli, while "MAA" leaves "MA", which is 1e6.
  const QByteArray prefix = suffix.chopped(unit.size());
  if (prefix == "M") return unit == "HZ" || unit == "OHM" ? 1e6 : 1e-3;
  static const struct {
    const char* prefix;
    double factor;
  } kPrefixes[] = {{"EX", 1e18}, {"PE", 1e15}, {"T", 1e12},  {"G", 1e9},   {"MA", 1e6}, {"K", 1e3},
                   {"U", 1e-6},  {"N", 1e-9},  {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18}};
  for (const auto& p : kPrefixes) {
    if (prefix == p.prefix) return p.factor;
  }
  return std::nullopt;
}

// A string as a query answers it: in double quotes, each one inside doubled.
QByteArray Quoted(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size() + 2);
  out += '"';
  qsizetype from = 0;
  // Copies up to and including each quote and then adds a second, so a"b becomes "a""b", which
  // ReadString turns back into a"b.
  for (qsizetype quote = text.indexOf('"'); quote >= 0; quote = text.indexOf('"', from)) {
    out += QByteArrayView(text).sliced(from, quote + 1 - from);
    out += '"';
    from = quote + 1;
  }
  out += QByteArrayView(text).sliced(from);
  out += '"';
  return out;
}

QByteArray FormatNumber(double value, bool integer) {
  if (integer) return QByteArray::number(static_cast<qint64>(value));
  return QByteArray::number(value, 'G', 12);
}

}  // namespace

ScpiInstrument::ScpiInstrument(InstrumentDescription description)
    : description_(std::move(description)) {
  // The built-in patterns go first because ExecuteUnit takes the first match, so a description
  // cannot replace *IDN? or the error query with a pattern of its own.
  QStringList patterns;
  for (const char* h : kBuiltInHeaders) patterns << QString::fromLatin1(h);
  patterns << description_.headers;
  for (const QString& pattern : patterns) {
    // A pattern that does not parse is left out without notice; IsValidHeaderPattern can give the
    // reason.
    if (std::optional<Header> header = scpi::ParseCommandPattern(pattern, nullptr)) {
      headers_.push_back(std::move(*header));
    }
  }
  for (const ScpiError& error : description_.queuedErrors) Push(error.number, error.text);
}

bool ScpiInstrument::IsValidHeaderPattern(const QString& pattern, QString* why) {
  return scpi::ParseCommandPattern(pattern, why).has_value();
}

bool ScpiInstrument::HeaderMatches(const QString& pattern, const QString& header) {
  return scpi::HeaderMatches(pattern, header);
}

bool ScpiInstrument::IsQueryMessage(const QByteArray& message) {
  return scpi::IsQueryMessage(message);
}

// In a full queue the newest entry gives way to the overflow error and the older ones stay: after
// 16 errors, a 17th overwrites the last with -350 and is itself lost.
void ScpiInstrument::Push(int number, const QByteArray& text) {
  if (errors_.size() >= kQueueCapacity) {
    errors_.back() = {kQueueOverflow.number, kQueueOverflow.text};
    return;
  }
  errors_.push_back({number, text});
}

void ScpiInstrument::Receive(const QByteArray& bytes) {
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    // Tested before each message, so one write can interrupt itself: "*IDN?\n*OPC?" leaves -410 in
    // the queue and only the "1" to be read.
    if (response_) {
      // The previous answer was never read: IEEE 488.2 discards it and says so.
      response_.reset();
      Push(kQueryInterrupted.number, kQueryInterrupted.text);
    }
    QList<QByteArray> answers;
    ExecuteMessage(bytes.mid(start, end - start), &answers);
    if (!answers.isEmpty()) response_ = answers.join(';') + '\n';
    start = end + 1;
  }
}

void ScpiInstrument::ExecuteMessage(const QByteArray& message, QList<QByteArray>* answers) {
  MessageParser parser(message);
  parser.SkipWhitespace();
  if (parser.AtEnd()) return;  // an empty message is no error
  // Where a header without a leading colon starts: the previous header's path, less its last
  // node, as SCPI has it for commands that follow a semicolon.
  QStringList path;
  for (;;) {
    if (!ExecuteUnit(parser, &path, answers)) parser.SkipRestOfUnit();
    parser.SkipWhitespace();
    if (parser.AtEnd()) return;
    parser.Advance();  // past the semicolon
    parser.SkipWhitespace();
    // A semicolon promises another unit, so "*CLS;" clears the queue and then puts a syntax error
    // in it.
    if (parser.AtEnd()) return Push(kSyntaxError.number, kSyntaxError.text);
  }
}

bool ScpiInstrument::ExecuteUnit(MessageParser& parser, QStringList* path,
                                 QList<QByteArray>* answers) {
  auto fault = [this](const Fault& f) { Push(f.number, f.text); };
  const QString spelled = QString::fromLatin1(parser.ReadHeader());
  if (!scpi::IsHeaderSyntax(spelled)) {
    fault(kSyntaxError);
    return false;
  }
  const bool query = spelled.endsWith('?');
  QString upper = spelled.toUpper();
  if (query) upper.chop(1);
  const bool fromRoot = upper.startsWith(':');
  if (fromRoot) upper.remove(0, 1);
  const bool common = upper.startsWith('*');
  QStringList input = upper.split(':');
  // After "SOUR:FREQ 1" the path is SOUR, so "POW 2" is looked up as SOUR:POW; a leading colon or
  // a common command ignores the path.
  if (!fromRoot && !common) input = *path + input;

  const Header* found = nullptr;
  for (const Header& candidate : headers_) {
    const bool commandOnly = candidate.checked && candidate.parameters.empty();
    // *OPC is declared without parameters and so refuses the query, which goes on to the separate
    // *OPC? pattern. A setting with parameters, or a header that is not checked, takes both forms.
    const bool fits = query ? candidate.queryOnly || !commandOnly : !candidate.queryOnly;
    if (fits && scpi::Matches(candidate.nodes, input)) {
      found = &candidate;
      break;
    }
  }

  // The parameters the data must fit. A setting's query may ask for its bounds when its first
  // parameter is a number.
  static const std::vector<Parameter> kNothing;
  static const std::vector<Parameter> kBounds = [] {
    Parameter which;
    which.kind = Kind::kChoice;
    which.optional = true;
    which.choices = {
        {"MIN", "MINIMUM", false}, {"MAX", "MAXIMUM", false}, {"DEF", "DEFAULT", false}};
    return std::vector<Parameter>{which};
  }();
  const std::vector<Parameter>* expected = &kNothing;
  if (found != nullptr && found->checked) {
    expected = &found->parameters;
    if (query && !found->queryOnly) {
      // There is a first parameter here: a checked pattern without any does not fit a query unless
      // it is query-only.
      const Kind kind = found->parameters.front().kind;
      expected = kind == Kind::kNumeric || kind == Kind::kInteger ? &kBounds : &kNothing;
    }
  }

  std::vector<Datum> data;
  std::size_t count = 0;
  QByteArray written;
  // The data are read even for an unknown header, so that the cursor passes them and the next unit
  // can still run.
  const std::optional<Fault> malformed = parser.ReadData(
      expected->size(), &data, &count, found && !found->checked ? &written : nullptr);
  if (found == nullptr) {
    fault(kUndefinedHeader);
    return !malformed;
  }
  // The path changes before the data are judged, so a known header with bad data still sets it for
  // the next unit; an unknown one leaves it as it was.
  if (!common) {
    input.removeLast();
    *path = input;
  }
  if (malformed) {
    fault(*malformed);
    return false;
  }

  std::optional<QList<QByteArray>> arguments;
  if (!found->checked) {
    arguments = QList<QByteArray>{};
  } else if (query && !found->queryOnly && count == 0) {
    arguments = QList<QByteArray>{};  // no default bound: the setting's own value
  } else {
    arguments = Check(*expected, data, count);
  }
  // Check has queued the error and the unit was read to its end, so there is nothing to skip.
  if (!arguments) return true;

  if (query) {
    answers->append(QueryAnswer(*found, *arguments));
  } else if (found->key == QLatin1String("*CLS")) {
    errors_.clear();
  } else if (found->key == QLatin1String("*RST") || found->key == QLatin1String("SYSTEM:PRESET")) {
    // With no stored values, queries fall back to the defaults; the error queue is untouched.
    values_.clear();
  } else if (!found->checked) {
    values_.insert(found->key, written);
  } else if (!found->parameters.empty()) {
    // Stores the checked form, not the text sent, so "2.5 GHZ" for a parameter in HZ is kept as
    // 2500000000 and the query can return it unchanged.
    values_.insert(found->key, arguments->join(','));
  }
  return true;
}

// `data` holds at most as many entries as there are parameters, so an excess shows only in
// `count`. The first fault ends the check, and nothing is stored for the unit.
std::optional<QList<QByteArray>> ScpiInstrument::Check(const std::vector<Parameter>& parameters,
                                                       const std::vector<Datum>& data,
                                                       std::size_t count) {
  if (count > parameters.size()) {
    Push(kParameterNotAllowed.number, kParameterNotAllowed.text);
    return std::nullopt;
  }
  QList<QByteArray> values;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i >= data.size()) {
      if (!parameters[i].optional) {
        Push(kMissingParameter.number, kMissingParameter.text);
        return std::nullopt;
      }
      values << DefaultOf(parameters[i]);
      continue;
    }
    const std::optional<QByteArray> value = CheckOne(parameters[i], data[i]);
    if (!value) return std::nullopt;
    values << *value;
  }
  return values;
}

std::optional<QByteArray> ScpiInstrument::CheckOne(const Parameter& parameter, const Datum& datum) {
  auto fault = [this](const Fault& f) {
    Push(f.number, f.text);
    return std::nullopt;
  };
  using Type = Datum::Type;
  const bool number = datum.type == Type::kDecimal || datum.type == Type::kNonDecimal;
  switch (parameter.kind) {
    case Kind::kString:
      if (datum.type != Type::kString) return fault(kDataTypeError);
      return Quoted(datum.text);
    case Kind::kChoice:
      if (datum.type != Type::kCharacter) return fault(kDataTypeError);
      for (const Node& c : parameter.choices) {
        if (datum.text == c.shortForm.toLatin1() || datum.text == c.longForm.toLatin1()) {
          // Either spelling gives the short form, so MINIMUM comes back as MIN, the word
          // QueryAnswer tests for.
          return c.shortForm.toLatin1();
        }
      }
      return fault(kIllegalParameterValue);
    case Kind::kBoolean:
      if (datum.type == Type::kCharacter) {
        if (datum.text == "ON") return QByteArray("1");
        if (datum.text == "OFF") return QByteArray("0");
        return fault(kIllegalParameterValue);
      }
      if (!number) return fault(kDataTypeError);
      // A suffix is refused before rounding; 0.4 then rounds to 0 and is off, while -3 is on.
      if (!datum.suffix.isEmpty()) return fault(kSuffixNotAllowed);
      // SCPI rounds a numeric boolean; anything but zero is on.
      return QByteArray(std::round(datum.value) != 0 ? "1" : "0");
    case Kind::kNumeric:
    case Kind::kInteger:
      break;
  }
  const bool integer = parameter.kind == Kind::kInteger;
  double value = datum.value;
  if (datum.type == Type::kCharacter) {
    if (datum.text == "MIN" || datum.text == "MINIMUM") {
      value = parameter.minimum;
    } else if (datum.text == "MAX" || datum.text == "MAXIMUM") {
      value = parameter.maximum;
    } else if (datum.text == "DEF" || datum.text == "DEFAULT") {
      return DefaultOf(parameter);
    } else {
      return fault(kIllegalParameterValue);
    }
  } else if (!number) {
    return fault(kDataTypeError);
  } else if (!datum.suffix.isEmpty()) {
    if (parameter.unit.isEmpty()) return fault(kSuffixNotAllowed);
    const std::optional<double> factor = Multiplier(datum.suffix, parameter.unit);
    if (!factor) return fault(kInvalidSuffix);
    value *= *factor;
  }
  // IEEE 488.2 has integer parameters accept any decimal number and round it.
  if (integer) value = std::round(value);
  // The range applies to the rounded value: with 0 to 255, 255.4 becomes 255 and passes, while
  // 255.6 becomes 256 and is refused. An infinity from a number like 1E999 is refused whatever the
  // bounds.
  if (!std::isfinite(value) || value < parameter.minimum || value > parameter.maximum) {
    return fault(kDataOutOfRange);
  }
  return FormatNumber(value, integer);
}

// What a setting is before anything is sent, and after *RST: off, the first choice, an empty
// string, or the number in range nearest to zero.
QByteArray ScpiInstrument::DefaultOf(const Parameter& parameter) {
  switch (parameter.kind) {
    case Kind::kBoolean:
      return "0";
    case Kind::kChoice:
      return parameter.choices.front().shortForm.toLatin1();
    case Kind::kString:
      return "\"\"";
    case Kind::kNumeric:
    case Kind::kInteger:
      break;
  }
  // Zero when the range holds it, otherwise the bound closer to it: 1e3 to 6e9 gives 1000. The
  // minimum must not exceed the maximum.
  return FormatNumber(std::clamp(0.0, parameter.minimum, parameter.maximum),
                      parameter.kind == Kind::kInteger);
}

// The order matters: named queries come before the plain "0" of the other query-only headers, and
// only then is a setting's value sought. Keys hold every node, optional ones too, so SYST:ERR?
// also arrives as SYSTEM:ERROR:NEXT.
QByteArray ScpiInstrument::QueryAnswer(const Header& header, const QList<QByteArray>& arguments) {
  const QString& key = header.key;
  if (key == QLatin1String("SYSTEM:ERROR:NEXT")) {
    if (description_.errorQueryReply) return *description_.errorQueryReply;
    if (errors_.empty()) return "0,\"No error\"";
    // Copied, since pop_front destroys the entry before its text is used.
    const ScpiError oldest = errors_.front();
    errors_.pop_front();
    return QByteArray::number(oldest.number) + ",\"" + oldest.text + '"';
  }
  if (key == QLatin1String("*IDN")) return description_.idn;
  if (key == QLatin1String("*OPC")) return "1";
  if (key == QLatin1String("SYSTEM:VERSION")) return "1999.0";
  if (header.queryOnly) return "0";
  if (!header.checked) return values_.value(key, "0");
  // Arguments here can only be MIN, MAX or DEF, since a setting's query is checked against the
  // bounds choice or against no parameters.
  if (!arguments.isEmpty() && arguments.front() != "DEF") {
    const Parameter& first = header.parameters.front();
    return FormatNumber(arguments.front() == "MIN" ? first.minimum : first.maximum,
                        first.kind == Kind::kInteger);
  }
  if (!arguments.isEmpty()) return DefaultOf(header.parameters.front());
  if (const auto it = values_.constFind(key); it != values_.constEnd()) return *it;
  QList<QByteArray> defaults;
  for (const Parameter& p : header.parameters) defaults << DefaultOf(p);
  return defaults.join(',');
}

// Takes from the front of the pending answer: with "1\n" and a count of 1, the first call gives
// "1", the second the line feed, and HasResponse is then false. Gives an empty array when nothing
// is pending.
QByteArray ScpiInstrument::TakeResponse(std::size_t count) {
  if (!response_) return {};
  const qsizetype n = std::min<qsizetype>(response_->size(), static_cast<qsizetype>(count));
  QByteArray part = response_->left(n);
  response_->remove(0, n);
  if (response_->isEmpty()) response_.reset();
  return part;
}

}  // namespace corvload
