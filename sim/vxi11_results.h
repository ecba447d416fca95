#pragma once
// The results of the VXI-11 procedures the gateway answers, as XDR.
#include <QByteArray>
#include <cstdint>

#include "sim/xdr_stream.h"

namespace corvload::sim {

// Device_Error: the error code alone.
inline QByteArray ErrorResult(long error) {
  return XdrWriter().I32(static_cast<std::int32_t>(error)).Bytes();
}

// Device_ReadResp.
inline QByteArray ReadResult(long error, long reason, const QByteArray& data) {
  return XdrWriter()
      .I32(static_cast<std::int32_t>(error))
      .I32(static_cast<std::int32_t>(reason))
      .Opaque(data)
      .Bytes();
}

// Device_WriteResp.
inline QByteArray WriteResult(long error, std::uint32_t size) {
  return XdrWriter().I32(static_cast<std::int32_t>(error)).U32(size).Bytes();
}

}  // namespace corvload::sim
