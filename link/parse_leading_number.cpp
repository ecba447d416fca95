/*
 * Reads the number at the start of a text and ignores what follows it; without a digit the result
 * is 0. The scanner skips blanks even between digits, so "1 000" gives 1000, and the characters it
 * hands out are gathered into a clean string for from_chars.
 */
#include "link/parse_leading_number.h"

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
  // A reference, so the text must outlive the scanner.
  const QByteArray& text_;
  qsizetype pos_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
  // A second point ends the number: "1.2.3" gives 1.2.
  for (char c = in.Peek(); IsDigit(c) || (c == '.' && !point); c = in.Peek()) {
    if (c == '.') point = true;
    digits = digits || IsDigit(c);
    number += c;
    in.Take();
  }
  if (!digits) return 0.0;
  const char e = in.Peek();
  // A d marks an exponent too and is rewritten as e, the only letter from_chars knows: "1d3" gives
  // 1000.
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
    // An exponent without digits is dropped, so "5e+" gives 5.
    if (expDigits) number += exponent;
  }
  // from_chars is locale-independent: the decimal point is always the period.
  const char* first = number.data() + (number[0] == '+' ? 1 : 0);
  double value = 0.0;
  const std::from_chars_result result =
      std::from_chars(first, number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves value unchanged when out of range, so the result is chosen here: 1e-400
    // gives 0, -1e400 minus infinity.
    const bool tiny = number.find("e-") != std::string::npos;
    if (tiny) return 0.0;
    return number[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

double ParseLeadingNumber(const QString& text) { return ParseLeadingNumber(text.toLocal8Bit()); }

}  // namespace corvload
