#include "headless/console.h"

#include <QFileDevice>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvload {

namespace {
constexpr char kClearLine[] = "\r\x1b[K";
}  // namespace

void Console::Message(const QString& text) {
  QByteArray bytes;
  if (!progress_.isEmpty()) bytes += kClearLine;
  bytes += text.toLocal8Bit();
  if (!bytes.endsWith('\n')) bytes += '\n';
  // The progress line comes back below the message, so that it stays the last line.
  if (!progress_.isEmpty()) bytes += '\r' + progress_.toLocal8Bit() + "\x1b[K";
  Write(bytes);
}

void Console::Progress(const QString& text) {
  progress_ = text;
  Write('\r' + text.toLocal8Bit() + "\x1b[K");
}

void Console::EndProgress() {
  if (progress_.isEmpty()) return;
  progress_.clear();
  Write("\n");
}

void Console::Write(const QByteArray& bytes) {
  device_.write(bytes);
  // Standard error is unbuffered for a reason: the operator must see it now.
  if (auto* file = qobject_cast<QFileDevice*>(&device_)) file->flush();
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

bool StandardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

}  // namespace corvload
