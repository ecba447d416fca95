/*
 * Checks how the arguments of corvload-run become a CommandLine, which holds an action, the
 * options of a run and a text for help, version or errors. Parse puts the program name in front,
 * and the tests look at the action before they rely on the options or the text. They cover the
 * spellings of options, what absent ones leave behind, the precedence of help and version, and the
 * errors with their wording.
 */
#include <gtest/gtest.h>

#include "headless/options.h"
#include "support/comm_value_cases.h"
#include "support/qt_printers.h"

namespace corvload {
namespace {

using Action = CommandLine::Action;

// Taken by value, so adding the program name leaves the caller's list unchanged.
CommandLine Parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("corvload-run"));
  return ParseCommandLine(arguments);
}

TEST(CommandLineTest, OptionsReachTheRunAsGiven) {
  // The timeout is joined to its option by an equals sign, the other values follow as separate
  // arguments; both forms must work in one command line.
  const CommandLine line =
      Parse({"--address", "12", "--timeout=2500", "--interface", "/opt/visa/libvisa.so", "--report",
             "junit", "--output", "out.xml", "--quiet", "setup.txt"});
  ASSERT_EQ(line.action, Action::Run) << line.text.toStdString();
  const RunOptions& o = line.options;
  EXPECT_EQ(o.file, "setup.txt");
  // Address and timeout stay text, exactly as typed, although they are checked as numbers; the
  // pause is stored as a number.
  EXPECT_EQ(o.address, "12");
  EXPECT_EQ(o.timeout, "2500");
  EXPECT_EQ(o.interfaceChoice, "/opt/visa/libvisa.so");
  EXPECT_EQ(o.report, ReportFormat::Junit);
  EXPECT_EQ(o.output, "out.xml");
  EXPECT_TRUE(o.quiet);
}

TEST(CommandLineTest, ShortOptionsAreTheLongOnes) {
  const QStringList longForms{"--address", "12",      "--timeout", "900",      "--interface",
                              "@sim",      "--pause", "0",         "--report", "json",
                              "--output",  "r.json",  "--quiet",   "-"};
  const QStringList shortForms{"-a", "12", "-t",   "900", "-i",     "@sim", "-p",
                               "0",  "-r", "json", "-o",  "r.json", "-q",   "-"};
  // Here the value follows the letter directly, as in -a12. The lone dash at the end is not an
  // option but the FILE, and is turned into kStandardInputName.
  const QStringList attached{"-a12", "-t900", "-i@sim", "-p0", "-rjson", "-or.json", "-q", "-"};
  for (const QStringList& arguments : {longForms, shortForms, attached}) {
    const CommandLine line = Parse(arguments);
    ASSERT_EQ(line.action, Action::Run) << line.text.toStdString();
    const RunOptions& o = line.options;
    EXPECT_EQ(o.file, kStandardInputName);
    EXPECT_EQ(o.address, "12");
    EXPECT_EQ(o.timeout, "900");
    EXPECT_EQ(o.interfaceChoice, "@sim");
    EXPECT_EQ(o.pauseMs, 0);
    EXPECT_EQ(o.report, ReportFormat::Json);
    EXPECT_EQ(o.output, "r.json");
    EXPECT_TRUE(o.quiet);
    EXPECT_FALSE(o.noUserSettings);
    EXPECT_FALSE(o.identify);
  }
  EXPECT_EQ(Parse({"-V"}).action, Action::Version);
  // Blanks around the pause are accepted, and 10000 is the largest value: 10001 is refused in the
  // table of mistakes below.
  const CommandLine flags = Parse({"--no-user-settings", "--identify", "--pause", " 10000 ", "f"});
  EXPECT_TRUE(flags.options.noUserSettings);
  EXPECT_TRUE(flags.options.identify);
  EXPECT_EQ(flags.options.pauseMs, 10000);
}

TEST(CommandLineTest, AbsentOptionsLeaveTheStoredValuesToApply) {
  const CommandLine line = Parse({"setup.txt"});
  ASSERT_EQ(line.action, Action::Run);
  // An option that was not given has no value, rather than a default, so that code running later
  // can tell the two apart and use a stored value.
  EXPECT_FALSE(line.options.address.has_value());
  EXPECT_FALSE(line.options.timeout.has_value());
  EXPECT_FALSE(line.options.interfaceChoice.has_value());
  EXPECT_EQ(line.options.report, ReportFormat::Text);
  EXPECT_TRUE(line.options.output.isEmpty());
  EXPECT_FALSE(line.options.quiet);
  // No value differs from a pause of 0, which "--pause 0" sets.
  EXPECT_FALSE(line.options.pauseMs.has_value());
}

TEST(CommandLineTest, AFileNamedLikeAnOptionFollowsTheDoubleDash) {
  // After the double dash, "--quiet" is the FILE and leaves the quiet option off, while the report
  // option before the dash still counts.
  const CommandLine line = Parse({"--report", "json", "--", "--quiet"});
  ASSERT_EQ(line.action, Action::Run);
  EXPECT_EQ(line.options.file, "--quiet");
  EXPECT_FALSE(line.options.quiet);
  EXPECT_EQ(line.options.report, ReportFormat::Json);
}

TEST(CommandLineTest, HelpAndVersionWinOverEverythingElse) {
  // There is no FILE here, which would be a usage error without --help, so help has to be decided
  // before that check.
  const CommandLine help = Parse({"--address", "3", "--help"});
  EXPECT_EQ(help.action, Action::Help);
  EXPECT_TRUE(help.text.startsWith("Usage: corvload-run ")) << help.text.toStdString();
  EXPECT_TRUE(help.text.contains("Exit status:"));
  EXPECT_EQ(Parse({"-h"}).action, Action::Help);
  const CommandLine version = Parse({"--version", "file.txt"});
  EXPECT_EQ(version.action, Action::Version);
  EXPECT_EQ(version.text, "corvload-run 1.00\n");
}

TEST(CommandLineTest, MistakesAreUsageErrorsThatSayWhatIsWrong) {
  // A repeated option is reported by its long name even if one of the two was written -a, so the
  // option is what counts, not its spelling. An empty value is a mistake for --output and --pause,
  // not the same as leaving them out.
  const struct {
    QStringList arguments;
    // Only a part of the message, so the words around it can change without breaking the test.
    const char* says;
  } cases[] = {
      {{}, "no FILE"},
      {{"a.txt", "b.txt"}, "only one FILE"},
      {{"--report", "xml", "a.txt"}, "unknown report format 'xml'"},
      {{"--colour", "a.txt"}, "colour"},
      {{"a.txt", "--address"}, "address"},
      {{"--output=", "a.txt"}, "--output needs a FILE"},
      {{"--address", "3", "--address", "4", "a.txt"}, "'--address' given more than once"},
      {{"-a", "3", "--address", "4", "a.txt"}, "'--address' given more than once"},
      {{"--pause", "10001", "a.txt"}, "pause '10001' is not a whole number"},
      {{"-p", "-1", "a.txt"}, "pause '-1'"},
      {{"-p", "0.5", "a.txt"}, "pause '0.5'"},
      {{"-p", "", "a.txt"}, "pause ''"},
  };
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, Action::UsageError) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(line.text.contains(c.says)) << line.text.toStdString();
    EXPECT_TRUE(line.text.contains("Usage: corvload-run")) << line.text.toStdString();
  }
}

// --address and --timeout take what the configuration dialog takes; anything else is a usage
// error that names the option and its range.
TEST(CommandLineTest, AddressAndTimeoutOutsideTheirRangesAreUsageErrors) {
  // Each text carries one flag for the address and one for the timeout because the ranges differ:
  // 0 is a valid address, but the timeout starts at 1.
  for (const auto& c : testing::kCommValueCases) {
    // Names the text in any failure below; the quotes make blanks and an empty text visible.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const CommandLine address = Parse({"--address", c.text, "a.txt"});
    EXPECT_EQ(address.action, c.address ? Action::Run : Action::UsageError);
    if (c.address) {
      // An accepted address is passed on as typed, not rewritten from the parsed number.
      EXPECT_EQ(address.options.address, c.text);
    } else {
      EXPECT_TRUE(address.text.startsWith(
          QString("corvload-run: --address must be a whole number from 0 to 30, not '%1'.\n")
              .arg(c.text)))
          << address.text.toStdString();
    }
    const CommandLine timeout = Parse({QString("--timeout=") + c.text, "a.txt"});
    EXPECT_EQ(timeout.action, c.timeout ? Action::Run : Action::UsageError);
    if (!c.timeout) {
      EXPECT_TRUE(timeout.text.startsWith(
          QString("corvload-run: --timeout must be a whole number of milliseconds from 1 to "
                  "2147483647, not '%1'.\n")
              .arg(c.text)))
          << timeout.text.toStdString();
    }
  }
}

}  // namespace
}  // namespace corvload
