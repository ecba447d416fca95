#include "common/parse_leading_number.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace corvload {

namespace {

class Scanner {
 public:
  explicit Scanner(const QByteArray& text) : text_(text) {}

  // The next significant character, skipping blanks, tabs and line feeds; 0 at the end.
  char Peek() {
    while (pos_ < text_.size() && IsSkipped(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void Take() { ++pos_; }

 private:
  static bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  const QByteArray& text_;
  qsizetype pos_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first digit that is not zero in a number as ParseLeadingNumber spells
// it ("0.00012e-3": -7), for telling an overflow from an underflow: "0.", four hundred zeros and
// a 1 has no negative exponent but is tiny all the same. Only called for a number that is out
// of range, so it has such a digit. Exponents are capped far beyond any double.
long long DecimalExponent(const std::string& number) {
  constexpr long long kCap = 1'000'000'000;
  long long integerDigits = 0;  // before the point, leading zeros included
  long long leadingZeros = 0;   // before the first other digit, on either side of the point
  bool point = false;
  bool significant = false;
  std::size_t i = number[0] == '+' || number[0] == '-' ? 1 : 0;
  for (; i < number.size() && number[i] != 'e'; ++i) {
    const char c = number[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (!point && integerDigits < kCap) ++integerDigits;
    if (c != '0') significant = true;
    if (!significant && leadingZeros < kCap) ++leadingZeros;
  }
  long long exponent = 0;
  if (i < number.size()) {
    const bool negative = i + 1 < number.size() && number[i + 1] == '-';
    for (++i; i < number.size(); ++i) {
      if (IsDigit(number[i]) && exponent < kCap) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return integerDigits - leadingZeros - 1 + exponent;
}

}  // namespace

double ParseLeadingNumber(const QByteArray& text) {
  Scanner in(text);
  std::string number;
  if (in.Peek() == '+' || in.Peek() == '-') {
    number += in.Peek();
    in.Take();
  }
  bool digits = false;
  bool point = false;
  for (char c = in.Peek(); IsDigit(c) || (c == '.' && !point); c = in.Peek()) {
    if (c == '.') point = true;
    digits = digits || IsDigit(c);
    number += c;
    in.Take();
  }
  if (!digits) return 0.0;
  const char e = in.Peek();
  if (e == 'e' || e == 'E' || e == 'd' || e == 'D') {
    in.Take();
    std::string exponent = "e";
    if (in.Peek() == '+' || in.Peek() == '-') {
      exponent += in.Peek();
      in.Take();
    }
    bool expDigits = false;
    for (char c = in.Peek(); IsDigit(c); c = in.Peek()) {
      exponent += c;
      expDigits = true;
      in.Take();
    }
    if (expDigits) number += exponent;
  }
  // from_chars is locale-independent: the decimal point is always the period.
  const char* first = number.data() + (number[0] == '+' ? 1 : 0);
  double value = 0.0;
  const std::from_chars_result result =
      std::from_chars(first, number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (DecimalExponent(number) < 0) return 0.0;
    return number[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

double ParseLeadingNumber(const QString& text) { return ParseLeadingNumber(text.toLocal8Bit()); }

}  // namespace corvload
