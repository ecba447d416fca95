#pragma once
// The address and timeout texts that the configuration dialog, a session and corvload-run's
// options accept or refuse, with what each field makes of them.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace corvload::testing {

struct CommValueCase {
  const char* text;
  std::optional<int> address;           // nothing: refused as an address
  std::optional<std::int32_t> timeout;  // nothing: refused as a timeout
};

inline constexpr std::array<CommValueCase, 16> kCommValueCases{{
    {"1O", std::nullopt, std::nullopt},  // letter O for a zero
    {"1 2", std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt},
    {"31", std::nullopt, 31},
    {"-1", std::nullopt, std::nullopt},
    {"12.6", std::nullopt, std::nullopt},
    {"-5", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"   ", std::nullopt, std::nullopt},
    {"+7", std::nullopt, std::nullopt},
    {"1e3", std::nullopt, std::nullopt},
    {"0", 0, std::nullopt},
    {"30", 30, 30},
    {" 7 ", 7, 7},
    {"2147483647", std::nullopt, 2147483647},
    {"2147483648", std::nullopt, std::nullopt},
}};

}  // namespace corvload::testing
