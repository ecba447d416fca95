#include "backends/linux_gpib/linux_gpib_visa.h"

#include <gtest/gtest.h>

#include <QLibrary>
#include <QStringList>
#include <cstring>

#include "support/qt_printers.h"

namespace corvload {
namespace {

namespace gpib = linux_gpib;

// The stand-in's own controls, from the same loaded copy the backend uses.
class StandIn {
 public:
  // EXPECT and not ASSERT, because GoogleTest's fatal checks cannot be used in a constructor. The
  // casts below must match the library's own signatures; the compiler cannot check them. QLibrary
  // does not unload on destruction, so the Reset at the end clears what an earlier test left
  // behind.
  explicit StandIn(const QString& path) : library_(path) {
    EXPECT_TRUE(library_.load()) << library_.errorString().toStdString();
    reset_ = reinterpret_cast<void (*)()>(library_.resolve("stand_in_reset"));
    journal_ = reinterpret_cast<const char* (*)()>(library_.resolve("stand_in_journal"));
    fail_ =
        reinterpret_cast<void (*)(const char*, int, int)>(library_.resolve("stand_in_fail_next"));
    answer_ =
        reinterpret_cast<void (*)(const char*, long, int)>(library_.resolve("stand_in_answer"));
    open_ = reinterpret_cast<int (*)()>(library_.resolve("stand_in_open_descriptors"));
    Reset();
  }
  void Reset() { reset_(); }
  // The library gives one text with a line per call. Skipping empty parts drops the piece after a
  // final newline and turns a journal without calls into an empty list, not a list of one empty
  // string.
  QStringList Journal() const {
    return QString::fromLatin1(journal_()).split('\n', Qt::SkipEmptyParts);
  }
  // Arms one failure for the next call of this function; calls of other functions before it pass
  // untouched. bits are status bits such as TIMO, iberr is the error code.
  void FailNext(const char* function, int bits, int iberr) { fail_(function, bits, iberr); }
  void Answer(const QByteArray& bytes, bool end = true) {
    answer_(bytes.constData(), static_cast<long>(bytes.size()), end ? 1 : 0);
  }
  int OpenDescriptors() const { return open_(); }

 private:
  QLibrary library_;
  void (*reset_)() = nullptr;
  const char* (*journal_)() = nullptr;
  void (*fail_)(const char*, int, int) = nullptr;
  void (*answer_)(const char*, long, int) = nullptr;
  int (*open_)() = nullptr;
};

class LinuxGpibVisaTest : public ::testing::Test {
 protected:
  ViSession OpenAt(int address) {
    if (rm == 0) {
      EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    ViSession instr = 0;
    const QByteArray name = "GPIB0::" + QByteArray::number(address) + "::INSTR";
    EXPECT_EQ(visa.viOpen(rm, name.constData(), VI_NO_LOCK, 0, &instr), VI_SUCCESS);
    return instr;
  }
  ViStatus Write(ViSession instr, const QByteArray& bytes, ViUInt32* count) {
    return visa.viWrite(instr, reinterpret_cast<const ViByte*>(bytes.constData()),
                        static_cast<ViUInt32>(bytes.size()), count);
  }
  ViStatus Read(ViSession instr, ViUInt32 size, QByteArray* got) {
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    ViUInt32 count = 0;
    const ViStatus status =
        visa.viRead(instr, reinterpret_cast<ViByte*>(buffer.data()), size, &count);
    *got = buffer.left(static_cast<qsizetype>(count));
    return status;
  }

  // Declared before visa, so the library is reset before the backend makes its first call, and is
  // still loaded when the backend's destructor takes open descriptors offline.
  StandIn standIn{QStringLiteral(CORVLOAD_STAND_IN_GPIB)};
  // Board 2, while the tests open GPIB0 names: the 2 in the ibdev entries proves that the board
  // comes from the constructor and not from the resource name.
  LinuxGpibVisa visa{2, QStringLiteral(CORVLOAD_STAND_IN_GPIB)};
  ViSession rm = 0;
};

TEST_F(LinuxGpibVisaTest, ARunMakesTheseLibraryCallsInThisOrder) {
  ASSERT_TRUE(visa.IsLoaded()) << visa.Description().toStdString();
  const ViSession instr = OpenAt(7);
  EXPECT_EQ(visa.viSetAttribute(instr, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
  ViUInt32 count = 0;
  EXPECT_EQ(Write(instr, "FREQ 5", &count), VI_SUCCESS);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(Write(instr, ":syst:err?", &count), VI_SUCCESS);
  standIn.Answer("+0,\"No error\"\n");
  QByteArray answer;
  EXPECT_EQ(Read(instr, 1024, &answer), VI_SUCCESS);
  EXPECT_EQ(answer, "+0,\"No error\"\n");
  EXPECT_EQ(visa.viGpibControlREN(instr, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
  EXPECT_EQ(visa.viClose(instr), VI_SUCCESS);
  EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  // Board 2, address 7, no secondary address, T3s for the default 2 s, EOI on, no EOS.
  EXPECT_EQ(standIn.Journal(),
            QStringList({"ibdev 2 7 0 12 1 0", "ibtmo 16 13", "ibwrt 16 FREQ 5",
                         "ibwrt 16 :syst:err?", "ibrd 16 1024", "ibloc 16", "ibonl 16 0"}));
}

TEST_F(LinuxGpibVisaTest, AnAnswerLongerThanTheBufferEndsWithMaxCount) {
  const ViSession instr = OpenAt(7);
  // 8 bytes: the first read fills its 5 without reaching the end, and the second gets the
  // remaining 3, newline included.
  standIn.Answer("ABCDEFG\n");
  QByteArray got;
  EXPECT_EQ(Read(instr, 5, &got), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(got, "ABCDE");
  EXPECT_EQ(Read(instr, 5, &got), VI_SUCCESS);
  EXPECT_EQ(got, "FG\n");
}

TEST_F(LinuxGpibVisaTest, ErrorsBecomeTheseStatuses) {
  struct Case {
    const char* function;
    int bits;
    int iberr;
    ViStatus status;
  };
  constexpr int TIMO = gpib::TIMO;
  const ViStatus nsysCntlr = static_cast<ViStatus>(0xBFFF0061u);
  const ViStatus inProgress = static_cast<ViStatus>(0xBFFF0039u);
  // The status depends on more than iberr. EABO is a timeout only together with the TIMO bit,
  // otherwise an abort. EDVR and EARG point to the board or the resource name when they come from
  // ibdev, but get other statuses from later calls. 99 stands for an unknown code, which must fall
  // back to a system error.
  const std::vector<Case> cases = {
      {"ibrd", TIMO, gpib::EABO, VI_ERROR_TMO},
      {"ibwrt", TIMO, gpib::EABO, VI_ERROR_TMO},
      {"ibrd", 0, gpib::EABO, VI_ERROR_ABORT},
      {"ibwrt", 0, gpib::ENOL, VI_ERROR_NLISTENERS},
      {"ibloc", 0, gpib::ENOL, VI_ERROR_NLISTENERS},
      {"ibwrt", 0, gpib::ECIC, VI_ERROR_NCIC},
      {"ibwrt", 0, gpib::ESAC, nsysCntlr},
      {"ibrd", 0, gpib::EDVR, VI_ERROR_SYSTEM_ERROR},
      {"ibrd", 0, gpib::ENEB, VI_ERROR_INTF_NUM_NCONFIG},
      {"ibwrt", 0, gpib::EBUS, VI_ERROR_IO},
      {"ibwrt", 0, gpib::EADR, VI_ERROR_IO},
      {"ibrd", 0, gpib::EOIP, inProgress},
      {"ibloc", 0, gpib::ECAP, VI_ERROR_NSUP_OPER},
      {"ibtmo", 0, gpib::EARG, VI_ERROR_INV_PARAMETER},
      {"ibrd", 0, 99, VI_ERROR_SYSTEM_ERROR},
      {"ibdev", 0, gpib::EDVR, VI_ERROR_INTF_NUM_NCONFIG},
      {"ibdev", 0, gpib::ENEB, VI_ERROR_INTF_NUM_NCONFIG},
      {"ibdev", 0, gpib::EARG, VI_ERROR_INV_RSRC_NAME},
      {"ibonl", 0, gpib::EDVR, VI_ERROR_CLOSING_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " iberr " + std::to_string(c.iberr));
    if (rm == 0) {
      ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    // Armed before viOpen even when the target is a later call: viOpen calls only ibdev, so the
    // failure waits for its own function.
    standIn.FailNext(c.function, c.bits, c.iberr);
    ViSession instr = 0;
    ViStatus status = visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &instr);
    const std::string function = c.function;
    if (function == "ibdev") {
      EXPECT_EQ(status, c.status);
      continue;
    }
    ASSERT_EQ(status, VI_SUCCESS);
    ViUInt32 count = 0;
    QByteArray got;
    if (function == "ibtmo") status = visa.viSetAttribute(instr, VI_ATTR_TMO_VALUE, 100);
    if (function == "ibwrt") status = Write(instr, "*RST", &count);
    if (function == "ibrd") status = Read(instr, 64, &got);
    if (function == "ibloc") status = visa.viGpibControlREN(instr, VI_GPIB_REN_DEASSERT_GTL);
    // Closing must succeed even after a failed call; only the ibonl row expects its error from
    // here.
    const ViStatus closed = visa.viClose(instr);
    if (function == "ibonl") {
      status = closed;
    } else {
      EXPECT_EQ(closed, VI_SUCCESS);
    }
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(LinuxGpibVisaTest, TheTimeoutIsTheSmallestFixedOneNotBelowTheSessions) {
  struct Case {
    ViUInt32 ms;
    int code;
  };
  // The library has only fixed steps, from 10 us (code 1) to 1000 s (code 17), and the session's
  // value is rounded up: 11 ms becomes 30 ms (8), 3001 ms becomes 10 s (13). 0 ms takes the
  // shortest step and not code 0, which means no timeout at all and is left for what no step
  // covers, 1000001 ms and infinite.
  for (const Case& c :
       {Case{0, 1}, Case{1, 5}, Case{2, 6}, Case{10, 7}, Case{11, 8}, Case{100, 9}, Case{101, 10},
        Case{1000, 11}, Case{2000, 12}, Case{3000, 12}, Case{3001, 13}, Case{1000000, 17},
        Case{1000001, 0}, Case{VI_TMO_INFINITE, 0}}) {
    SCOPED_TRACE(c.ms);
    standIn.Reset();
    const ViSession instr = OpenAt(7);
    EXPECT_EQ(visa.viSetAttribute(instr, VI_ATTR_TMO_VALUE, c.ms), VI_SUCCESS);
    EXPECT_EQ(standIn.Journal(),
              QStringList({"ibdev 2 7 0 12 1 0", "ibtmo 16 " + QString::number(c.code)}));
    EXPECT_EQ(visa.viClose(instr), VI_SUCCESS);
  }
}

TEST_F(LinuxGpibVisaTest, RefusesWhatItCannotDoWithoutCallingTheLibrary) {
  const ViSession instr = OpenAt(7);
  // 31 is past the last GPIB address, 30; the second name lacks ::INSTR; the third is no GPIB
  // name. GPIB1 below is well formed but not a board this backend serves, so it gets a different
  // status.
  for (const char* name : {"GPIB0::31::INSTR", "GPIB0::7", "TCPIP::h::INSTR"}) {
    ViSession other = 0;
    EXPECT_EQ(visa.viOpen(rm, name, VI_NO_LOCK, 0, &other), VI_ERROR_INV_RSRC_NAME) << name;
  }
  ViSession other = 0;
  EXPECT_EQ(visa.viOpen(rm, "GPIB1::7::INSTR", VI_NO_LOCK, 0, &other), VI_ERROR_RSRC_NFOUND);
  // 1 is a defined VISA mode that the backend does not support, 7 is none at all, hence two
  // different statuses.
  EXPECT_EQ(visa.viGpibControlREN(instr, 1), static_cast<ViStatus>(0xBFFF0046u));
  EXPECT_EQ(visa.viGpibControlREN(instr, 7), VI_ERROR_INV_MODE);
  EXPECT_EQ(visa.viSetAttribute(instr, 0x3FFF0018u, 1), VI_ERROR_NSUP_ATTR);
  ViUInt32 count = 0;
  EXPECT_EQ(Write(rm, "*RST", &count), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(standIn.Journal(), QStringList{"ibdev 2 7 0 12 1 0"});
}

// Nothing the backend opened outlives its sessions: closing the resource manager, or dropping
// the backend with sessions still open, takes every descriptor offline, once.
TEST(LinuxGpibLifetimeTest, EveryDescriptorGoesOfflineWhenItsSessionsEnd) {
  StandIn standIn(QStringLiteral(CORVLOAD_STAND_IN_GPIB));
  for (const bool closeResourceManager : {true, false}) {
    SCOPED_TRACE(closeResourceManager ? "resource manager closed" : "backend dropped");
    standIn.Reset();
    {
      // The inner scope destroys the backend before the last checks. In the first round closing
      // the resource manager has already taken 16 and 17 offline, so the destructor must not do it
      // again; in the second round the destructor does all of it.
      LinuxGpibVisa visa(2, QStringLiteral(CORVLOAD_STAND_IN_GPIB));
      ViSession rm = 0, seven = 0, nine = 0;
      ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
      ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &seven), VI_SUCCESS);
      ASSERT_EQ(visa.viOpen(rm, "GPIB0::9::INSTR", VI_NO_LOCK, 0, &nine), VI_SUCCESS);
      EXPECT_EQ(standIn.OpenDescriptors(), 2);
      if (closeResourceManager) {
        EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
        EXPECT_EQ(standIn.OpenDescriptors(), 0);
      }
    }
    EXPECT_EQ(standIn.OpenDescriptors(), 0);
    EXPECT_EQ(standIn.Journal(), QStringList({"ibdev 2 7 0 12 1 0", "ibdev 2 9 0 12 1 0",
                                              "ibonl 16 0", "ibonl 17 0"}));
  }
}

TEST(LinuxGpibLibraryTest, AMissingLibraryOrCallIsTheLibraryNotFoundPath) {
  // The second library is there but lacks a needed call. That must count as no library at all and
  // show at once, not at the first use of the call.
  for (const QString& path : {QStringLiteral("/nonexistent/libgpib.so.0"),
                              QStringLiteral(CORVLOAD_STAND_IN_GPIB_INCOMPLETE)}) {
    LinuxGpibVisa visa(0, path);
    EXPECT_FALSE(visa.IsLoaded());
    EXPECT_TRUE(visa.Description().startsWith("no linux-gpib library"))
        << visa.Description().toStdString();
    ViSession rm = 0;
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
    char desc[VI_FIND_BUFLEN];
    // Describing a status must work without the library and without an open session. More than 10
    // characters means real text, as a bare status in hexadecimal has only 8 digits.
    EXPECT_EQ(visa.viStatusDesc(rm, VI_ERROR_LIBRARY_NFOUND, desc), VI_SUCCESS);
    EXPECT_GT(std::strlen(desc), 10u);
  }
}

TEST(LinuxGpibLibraryTest, OlderLibrariesGiveTheCountInItsIntForm) {
  StandIn standIn(QStringLiteral(CORVLOAD_STAND_IN_GPIB_OLD_COUNT));
  LinuxGpibVisa visa(0, QStringLiteral(CORVLOAD_STAND_IN_GPIB_OLD_COUNT));
  ASSERT_TRUE(visa.IsLoaded()) << visa.Description().toStdString();
  ViSession rm = 0;
  ViSession instr = 0;
  ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_EQ(visa.viOpen(rm, "GPIB::3::INSTR", VI_NO_LOCK, 0, &instr), VI_SUCCESS);
  standIn.Answer("+0,\"No error\"\n");
  ViByte buffer[64];
  ViUInt32 count = 0;
  EXPECT_EQ(visa.viRead(instr, buffer, sizeof buffer, &count), VI_SUCCESS);
  // The answer is 14 bytes with its quotes and newline. The buffer holds 64, so the number cannot
  // be the size that was asked for.
  EXPECT_EQ(count, 14u);
}

}  // namespace
}  // namespace corvload
