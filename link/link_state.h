#pragma once
// The instrument-side fields of the main window's run record.
#include <QByteArray>

#include "common/fixed_text.h"
#include "visa/visa.h"

namespace corvload {

inline constexpr std::size_t kReplyBufferSize = 1024;

struct LinkState {
  bool SessionClosed = false;
  ViSession DefaultRM = 0;
  ViSession InstrSession = 0;
  QByteArray ResourceName;
  ViStatus LastStatus = 0;
  ViUInt32 RetCount = 0;
  FixedText<kReplyBufferSize> ReplyBuffer;
  FixedText<kReplyBufferSize> StatusText;
};

}  // namespace corvload
