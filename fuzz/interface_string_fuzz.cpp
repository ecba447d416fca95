// Interface strings: whatever is accepted is written back in a spelling that reads as the same
// choice, and that spelling is stable.
#include "fuzz/fuzz_support.h"
#include "link/interface_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvload::fuzz::Require;
  const QString text = QString::fromUtf8(corvload::fuzz::Bytes(data, size));
  QString error;
  const std::optional<corvload::InterfaceChoice> choice =
      corvload::ParseInterfaceChoice(text, &error);
  if (!choice) {
    Require(error.contains(text), "a refusal names the string");
    return 0;
  }
  const QString written = corvload::InterfaceString(*choice);
  const std::optional<corvload::InterfaceChoice> again =
      corvload::ParseInterfaceChoice(written, nullptr);
  Require(again.has_value(), "the written string is accepted");
  Require(*again == *choice, "the written string reads as the same choice");
  Require(corvload::InterfaceString(*again) == written, "writing it again changes nothing");
  (void)corvload::InterfaceCaption(*choice);
  return 0;
}
