// The leading-number parser against the C library's strtod, in the C locale, on the same number
// cut out of the text by a reader of its own.
#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/parse_leading_number.h"
#include "fuzz/fuzz_support.h"

namespace {

using corvload::fuzz::Require;

// The text without blanks, tabs and line feeds, up to the first character no number has,
// with D exponents written as E.
std::string NumberCharacters(const QByteArray& text) {
  std::string kept;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c == 'd' || c == 'D') {
      kept += 'e';
    } else if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E') {
      kept += c;
    } else {
      break;
    }
  }
  return kept;
}

double Reference(const QByteArray& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string number = NumberCharacters(text);
  return strtod_l(number.c_str(), nullptr, c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text = corvload::fuzz::Bytes(data, size);
  const double parsed = corvload::ParseLeadingNumber(text);
  const double expected = Reference(text);
  Require(!std::isnan(parsed), "never NaN");
  if (std::fpclassify(expected) == FP_SUBNORMAL) {
    // Below the normal doubles the parser may give zero instead.
    Require(parsed == expected || parsed == 0.0, "a subnormal number is itself or zero");
  } else {
    Require(parsed == expected, "the parser reads what strtod reads");
  }
  return 0;
}
