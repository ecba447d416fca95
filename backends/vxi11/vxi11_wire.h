#pragma once
// The numbers of the VXI-11 core channel that its procedures carry as plain integers, for the
// client here and the simulator's gateway alike. Programs, versions, procedures and bounds come
// from the protocol description vxi11.x, through the header rpcgen makes of it.

namespace corvload::vxi11 {

// Device_ErrorCode.
enum DeviceError : long {
  kNoError = 0,
  kSyntaxError = 1,
  kDeviceNotAccessible = 3,
  kInvalidLink = 4,
  kParameterError = 5,
  kChannelNotEstablished = 6,
  kOperationNotSupported = 8,
  kOutOfResources = 9,
  kDeviceLocked = 11,
  kNoLockHeld = 12,
  kIoTimeout = 15,
  kIoError = 17,
  kInvalidAddress = 21,
  kAbort = 23,
  kChannelAlreadyEstablished = 29,
};

// Device_Flags: wait for the lock, END with the last byte written, stop at the term character.
inline constexpr long kFlagWaitLock = 1;
inline constexpr long kFlagEnd = 8;
inline constexpr long kFlagTermCharSet = 128;

// The reason bits of a device_read reply.
inline constexpr long kReasonRequestCount = 1;
inline constexpr long kReasonTermChar = 2;
inline constexpr long kReasonEnd = 4;

}  // namespace corvload::vxi11
