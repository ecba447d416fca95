/*
 * Supplies scripts for a run and the journal entries expected from it. The expected handles, 100
 * and 200, are the first that the fake VISA gives out, so these lists fit only a test's first
 * session.
 */
#include "support/run_fixture.h"

#include <QFile>

namespace corvload::testing {

RunFixture::RunFixture() = default;

void RunFixture::Choose(const QByteArray& content) {
  const QString path = dir.filePath("script.txt");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
  EXPECT_TRUE(runner.FileChosen(path));
}

QByteArray RunFixture::Lines(int n) {
  QByteArray script;
  // Lines(2) gives "L1\r\nL2\r\n"; Lines(0) gives an empty script.
  for (int i = 1; i <= n; ++i) script += "L" + QByteArray::number(i) + "\r\n";
  return script;
}

QStringList RunFixture::OpenCalls() {
  // The attribute is in hex and its value in decimal, as the fake journals them.
  return {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR", "viSetAttribute 200 3fff001a=10000"};
}

QStringList RunFixture::Opening() {
  return OpenCalls() + QStringList{"viWrite 200 :syst:err?", "viRead 200"};
}

QStringList RunFixture::LineCalls(const QByteArray& line) {
  return {"viWrite 200 " + QString::fromLatin1(line), "viWrite 200 :syst:err?", "viRead 200"};
}

QStringList RunFixture::Closing() { return {"viClose 200", "viClose 100"}; }

}  // namespace corvload::testing
