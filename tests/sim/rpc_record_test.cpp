// What one client's bytes can make the simulator hold: RPC records assembled piece by piece
// and refused past their limit, XDR lengths that lie, a record that never ends (on a clock the
// test moves), and a Prologix line that never ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <chrono>

#include "sim/prologix_service.h"
#include "sim/rpc_record.h"
#include "sim/rpc_server.h"
#include "sim/xdr_stream.h"

namespace corvload::sim {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

QByteArray Fragment(const QByteArray& body, bool last, std::uint32_t announced = 0) {
  const std::uint32_t length = announced != 0 ? announced : static_cast<std::uint32_t>(body.size());
  return XdrWriter().U32(length | (last ? 0x80000000u : 0u)).Bytes() + body;
}

TEST(RecordReaderTest, AssemblesRecordsHoweverTheBytesComeAndRefusesOversizedOnes) {
  struct Case {
    const char* what;
    QByteArray bytes;
    std::vector<QByteArray> records;
    bool refused;
  };
  const QByteArray big(100, 'x');
  const std::vector<Case> cases = {
      {"one fragment", Fragment("abcd", true), {"abcd"}, false},
      {"two fragments", Fragment("ab", false) + Fragment("cd", true), {"abcd"}, false},
      {"two records", Fragment("ab", true) + Fragment("cd", true), {"ab", "cd"}, false},
      {"an empty record", Fragment({}, true), {QByteArray()}, false},
      {"a header announcing 2 GiB", Fragment("ab", true, 0x7FFFFFFFu), {}, true},
      {"fragments adding up past the limit",
       Fragment(big, false) + Fragment(big, false) + Fragment("x", true),
       {},
       true},
      {"exactly the limit",
       Fragment(big, false) + Fragment(big.left(28), true),
       {big + big.left(28)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and a byte at a time.
    for (const qsizetype step : {c.bytes.size(), qsizetype{1}}) {
      RecordReader reader(128);
      std::vector<QByteArray> records;
      for (qsizetype i = 0; i < c.bytes.size(); i += step) {
        reader.Feed(QByteArrayView(c.bytes).sliced(i, std::min(step, c.bytes.size() - i)));
        while (std::optional<QByteArray> record = reader.Next()) records.push_back(*record);
        EXPECT_LE(reader.Held(), 128 + step);
      }
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(reader.Refused(), c.refused);
      EXPECT_FALSE(reader.Partial());
    }
  }
  RecordReader reader(128);
  reader.Feed(Fragment("abcd", true).left(6));
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.Partial());
}

TEST(XdrReaderTest, ALengthBeyondItsLimitOrTheRecordIsRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* what;
    QByteArray bytes;
    std::uint32_t limit;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"fits", XdrWriter().Opaque("abcde").Bytes(), 8, true},
      {"claims 4 GiB", XdrWriter().U32(0xFFFFFFFFu).Bytes() + "abcd", 0xFFFFFFFFu, false},
      {"longer than its limit", XdrWriter().Opaque("abcde").Bytes(), 4, false},
      {"padding missing", XdrWriter().Opaque("abcde").Bytes().chopped(3), 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XdrReader in(c.bytes);
    QByteArray value;
    EXPECT_EQ(in.Opaque(&value, c.limit), c.ok);
    EXPECT_EQ(value, c.ok ? QByteArray("abcde") : QByteArray());
  }
}

// Runs the event loop until `done` or a second has passed.
template <typename Done>
bool Until(Done done) {
  const Clock::time_point end = Clock::now() + milliseconds(1000);
  while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// A record that never ends ends its connection once the limit has passed on the server's
// clock, and only then; a connection between records is never dropped for being quiet, and
// another client is served meanwhile.
TEST(RpcServerTest, ARecordLeftIncompletePastTheLimitEndsItsConnection) {
  Clock::time_point now = Clock::now();
  std::vector<QByteArray> records;
  RpcServer* self = nullptr;
  RpcServer server(
      {1024, milliseconds(10000)},
      [&](quint64 connection, const QByteArray& record) {
        records.push_back(record);
        self->Answer(connection, "re:" + record);
      },
      nullptr, [&] { return now; });
  self = &server;
  QString error;
  ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
  QTcpSocket stalled, quiet, busy;
  for (QTcpSocket* s : {&stalled, &quiet, &busy})
    s->connectToHost(QHostAddress::LocalHost, server.Port());
  ASSERT_TRUE(Until([&] { return server.ConnectionCount() == 3; }));
  stalled.write(Fragment("abcd", true).left(6));
  quiet.write(Fragment("abcd", true));
  ASSERT_TRUE(Until([&] { return quiet.bytesAvailable() > 0; }));
  busy.write(Fragment("efgh", true));
  ASSERT_TRUE(Until([&] { return busy.bytesAvailable() > 0; }));
  EXPECT_EQ(busy.readAll(), Fragment("re:efgh", true));
  now += milliseconds(10000);
  server.DropStalledConnections();
  EXPECT_EQ(server.ConnectionCount(), 3u);
  now += milliseconds(1);
  server.DropStalledConnections();
  EXPECT_TRUE(Until([&] { return stalled.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_EQ(quiet.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(records, (std::vector<QByteArray>{"abcd", "efgh"}));
}

TEST(RpcServerTest, ARecordOverTheLimitEndsItsConnectionBeforeItArrives) {
  RpcServer* self = nullptr;
  int records = 0;
  RpcServer server(
      {1024, milliseconds(10000)},
      [&](quint64 connection, const QByteArray&) {
        ++records;
        self->Answer(connection, {});
      },
      nullptr);
  self = &server;
  QString error;
  ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0, &error));
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server.Port());
  ASSERT_TRUE(Until([&] { return server.ConnectionCount() == 1; }));
  client.write(Fragment(QByteArray(100, 'x'), true, 1025));
  EXPECT_TRUE(Until([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(records, 0);
}

// A line that never ends is dropped whole, not kept: what the adapter keeps stays bounded, and
// the next line is read as it should be.
TEST(PrologixLineReaderLimitTest, ALineThatNeverEndsIsDroppedAndTheNextOneRead) {
  PrologixLineReader reader;
  const QByteArray chunk(64 * 1024, 'A');
  for (qsizetype sent = 0; sent < 3 * PrologixLineReader::kLongestLine; sent += chunk.size()) {
    EXPECT_TRUE(reader.Feed(chunk).empty());
  }
  EXPECT_TRUE(reader.Feed("still the same line\n").empty());
  EXPECT_EQ(reader.Feed("++ver\n"), (std::vector<PrologixLine>{{true, "ver"}}));
}

}  // namespace
}  // namespace corvload::sim
