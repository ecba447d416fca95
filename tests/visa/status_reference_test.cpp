/*
 * Checks the reference text for a VISA status, the box that shows it and the table behind both.
 * The text tests compare whole strings, because spacing and line ends are part of the result. The
 * box tests use a toolkit that records its calls in a journal, so their order can be checked
 * without a window. The last test compares the table with a reference file, row by row.
 */
#include "runner/status_reference_box.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/recording_toolkit.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::Journal;
using testing::RecordingToolkit;

TEST(StatusReference, TimeoutInAnAutomaticRunHasFiveLines) {
  EXPECT_EQ(StatusReferenceText(VI_ERROR_TMO, RunMode::Automatic),
            "Error: BFFF0015\r\n"
            "Timeout expired before operation completed.\r\n"
            "    1. Check if device is turned on.\r\n"
            "    2. Check if device is connected.\r\n"
            "    3. Check communication configuration settings.");
}

// Only the head differs from the automatic run: code and message share one line, and the code is
// written as #...H.
TEST(StatusReference, TimeoutInASingleStepRunHasFourLines) {
  EXPECT_EQ(StatusReferenceText(VI_ERROR_TMO, RunMode::SingleStep),
            "Error: #BFFF0015H  Timeout expired before operation completed.\r\n"
            "    1. Check if device is turned on.\r\n"
            "    2. Check if device is connected.\r\n"
            "    3. Check communication configuration settings.");
}

TEST(StatusReference, OtherRowsHaveTwoLinesWithTheMessageAsStored) {
  // Unlike the timeout, these rows read the same in both modes.
  for (RunMode mode : {RunMode::Automatic, RunMode::SingleStep}) {
    EXPECT_EQ(StatusReferenceText(VI_ERROR_SYSTEM_ERROR, mode),
              "Error: BFFF0000\r\nUnknown system error (miscellaneous error).");
    // The code is too large for a positive signed 32-bit number, hence the cast. The space before
    // the message is part of the stored text and must not be trimmed.
    EXPECT_EQ(StatusReferenceText(static_cast<ViStatus>(0xBFFF001Cu), mode),
              "Error: BFFF001C\r\n Specified job identifier is invalid.");
    EXPECT_EQ(StatusReferenceText(static_cast<ViStatus>(0xBFFF001Fu), mode),
              "Error: BFFF001F\r\n The specified attribute is read-only.  ");
  }
  EXPECT_EQ(
      StatusReferenceText(static_cast<ViStatus>(0xBFFF0078u), RunMode::Automatic),
      QString::fromUtf8("Error: BFFF0078\r\n The value of some parameter\u2014which parameter "
                        "is not known\u2014is invalid."));
}

TEST(StatusReference, ShowsTheBoxAfterABeep) {
  Journal journal;
  RecordingToolkit toolkit(journal);
  ShowStatusReference(toolkit, VI_ERROR_NLISTENERS, RunMode::Automatic);
  EXPECT_EQ(journal.entries,
            QStringList({"beep", BoxEntry("Error Message Reference",
                                          "Error: BFFF005F\r\n No Listeners condition is detected "
                                          "(both NRFD and NDAC are deasserted).",
                                          BoxIcon::Critical)}));
}

TEST(StatusReference, UnknownStatusOnlyBeeps) {
  // BFFC0011 differs from BFFF0011 in its upper half only, so matching the last digits is not
  // enough to find a row.
  for (ViStatus status : {static_cast<ViStatus>(0xBFFF0001u), static_cast<ViStatus>(0xBFFC0011u),
                          static_cast<ViStatus>(0x80000000u)}) {
    // A fresh journal for each status, so one beep is expected every time.
    Journal journal;
    RecordingToolkit toolkit(journal);
    ShowStatusReference(toolkit, status, RunMode::SingleStep);
    EXPECT_EQ(journal.entries, QStringList({"beep"}));
  }
}

// The table holds exactly the reference rows, in order, each reachable from its own status.
TEST(StatusReference, TableMatchesTheReferenceAndEveryRowIsReachable) {
  QFile reference(QStringLiteral(CORVLOAD_STATUS_REFERENCE_TSV));
  ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
  QList<QList<QByteArray>> rows;
  for (QByteArray line : reference.readAll().split('\n')) {
    // Empty lines and lines starting with "#" are not rows.
    if (line.isEmpty() || line.startsWith('#')) continue;
    // The columns are code, name and message, separated by tabs.
    rows << line.split('\t');
  }
  // Stops the test on a mismatch, because the loop below uses the table's indexes on the file's
  // rows.
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(StatusReferenceTable.size()));
  for (std::size_t i = 0; i < StatusReferenceTable.size(); ++i) {
    const StatusReferenceRow& row = StatusReferenceTable[i];
    const auto& expected = rows[static_cast<qsizetype>(i)];
    EXPECT_EQ(QByteArray(row.code), expected[0]);
    EXPECT_EQ(QByteArray(row.name), expected[1]);
    EXPECT_EQ(QByteArray(row.message), expected[2]);
    const auto status = static_cast<ViStatus>(QByteArray(row.code).toUInt(nullptr, 16));
    // Compares addresses, not contents: the lookup must end at this very row, so a second row with
    // the same code would fail.
    EXPECT_EQ(FindStatusReference(status), &row) << row.code;
    if (i > 0) {
      // Strictly rising, which also rules out duplicates. The codes are compared as text.
      EXPECT_LT(QByteArray(StatusReferenceTable[i - 1].code), QByteArray(row.code));
    }
  }
}

}  // namespace
}  // namespace corvload
