/*
 * Pins the warnings for configuration lines down to the last character, and pins the silence for
 * lines that deserve none. The first tests hand single lines to ConfigLineWarning, LineFeedWarning
 * and OneEditApart from tables. The later ones write a whole ARKIVATE.CFG into a TestHost, run
 * ReadConfiguration over it and compare everything in host.err with an expected text. Each test
 * builds its own hosts and settings, so no test depends on another; within a test the file has to
 * be written before the reader runs.
 */
#include "config/config_warnings.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "config/default_config.h"
#include "core/identity_texts.h"
#include "support/test_platform.h"
#include "text/console.h"

namespace arkivate {
namespace {

// Repeats the constant of the same name in config_warnings.cpp, which sits in an unnamed namespace
// and cannot be reached from here. A change of wording there has to be made here too, or the EVERY
// rows fail.
constexpr std::string_view kEveryTakes = "EVERY takes 1 to 7 or 10, and ALL means every day";

// Puts the whole line between the backquotes and never shortens it, so it fits only lines of up to
// 60 characters; Quote cuts longer ones.
std::string Every(const std::string& line, const std::string& what) {
  return "`" + line + "` " + what;
}

// Every row must give exactly this warning. The rows also fix which warning wins when a line has
// several oddities, since a line gets at most one.
TEST(ConfigLineWarning, LinesThatLookLikeAMistakenSetting) {
  struct Row {
    // The line as the reader would pass it, without its line end. Blanks at either end matter,
    // because several rows differ from a good setting only by them.
    std::string line;
    // The complete text, not a part of it. The file name and line number are missing because the
    // caller of ConfigLineWarning adds them.
    std::string warning;
  };
  // Stands alone when no key is one edit away, as for LOGFILE=X, and is otherwise followed by the
  // suggested line.
  const std::string skipped = " is not a setting and is skipped";
  // Expected only if the text behind the blanks matches a real key. ` KIL=YES` matches none, so it
  // goes on to UnknownWarning and gets the misspelling text instead.
  const std::string blankInFront =
      " begins with a blank, so it is not a setting and is skipped: settings begin in column 1";
  // UnmatchedWarning tests for KILL= before it looks for misspellings and compares in capitals, so
  // `kill=1` gets this text too, and none of these rows gets a "did you mean".
  const std::string killForms =
      " is skipped: the character right after KILL= must be Y, T, N or F, as in KILL=YES or "
      "KILL=NO";
  // Shared by the ALL and * rows. It is expected when the character right after the key is not a
  // blank: `ALLDAYS` warns, while `ALL DAYS` is silent in the next test.
  const std::string everyDay = ": every day is an archiving day";
  // Two rows traced. DAYS=01,3,15 is cut at every third character into `01`, `3,` and `5`; the
  // last two name no day, and the digits regrouped give 01,03,15. In XDATES=5 3 MODE, columns 8-9
  // hold `5 ` and columns 11-12 hold ` M`, so start is 5, length is 0, and the label from column
  // 14 on is `DE`.
  const Row rows[] = {
      // A word and "=": not a setting; a near miss of a key is named.
      {"KIL=YES", "`KIL=YES`" + skipped + "; did you mean `KILL=YES`?"},
      {"kil=yes", "`kil=yes`" + skipped + "; did you mean `KILL=yes`?"},
      {"DAY=03", "`DAY=03`" + skipped + "; did you mean `DAYS=03`?"},
      {"LOGS=X.LOG", "`LOGS=X.LOG`" + skipped + "; did you mean `LOG=X.LOG`?"},
      {"PAHT=C:\\X", "`PAHT=C:\\X`" + skipped + "; did you mean `PATH=C:\\X`?"},
      {"XCALL=01 11 CALLSIGN",
       "`XCALL=01 11 CALLSIGN`" + skipped + "; did you mean `XCALLS=01 11 CALLSIGN`?"},
      {"DELL=SWITCH", "`DELL=SWITCH`" + skipped + "; did you mean `DEL=SWITCH`?"},
      {"EVRY=7", "`EVRY=7`" + skipped + "; did you mean `EVERY 7`?"},
      {"LOGFILE=X", "`LOGFILE=X`" + skipped},
      {"Note = keep the log", "`Note = keep the log`" + skipped},
      {"X=1", "`X=1`" + skipped},
      // A known key with a blank before the "=".
      {"KILL = YES",
       "`KILL = YES` has a blank before the =, so it is not a setting and is skipped; write "
       "`KILL=YES`"},
      {"log =x.log",
       "`log =x.log` has a blank before the =, so it is not a setting and is skipped; write "
       "`LOG=x.log`"},
      // Blanks in front of a key.
      {" LOG=X.LOG", "` LOG=X.LOG`" + blankInFront},
      {"\tKILL=YES", "`\tKILL=YES`" + blankInFront},
      {"  EVERY 7", "`  EVERY 7`" + blankInFront},
      {" ALL", "` ALL`" + blankInFront},
      {" KIL=YES", "` KIL=YES`" + skipped + "; did you mean `KILL=YES`?"},
      // EVERY misspelt, or with an "=", or with a number that has no list.
      {"EVER 7", "`EVER 7`" + skipped + "; did you mean `EVERY 7`?"},
      {"EVRY 10", "`EVRY 10`" + skipped + "; did you mean `EVERY 10`?"},
      {"EVERY=7",
       Every("EVERY=7",
             "has an = after EVERY, so it reads no number and the day list stays as it was; "
             "write `EVERY 7`")},
      {"EVERY = 8",
       Every("EVERY = 8",
             "has an = after EVERY, so it reads no number and the day list stays as it was; " +
                 std::string(kEveryTakes))},
      {"EVERY 8", Every("EVERY 8", "has no day list for 8, so the day list stays as it was; " +
                                       std::string(kEveryTakes))},
      {"EVERY 0", Every("EVERY 0", "has no day list for 0, so the day list stays as it was; " +
                                       std::string(kEveryTakes))},
      {"EVERY", Every("EVERY", "has no number after EVERY, so the day list stays as it was; " +
                                   std::string(kEveryTakes))},
      {"EVERYDAY", Every("EVERYDAY",
                         "has no number after EVERY, so the day list stays as it "
                         "was; " +
                             std::string(kEveryTakes))},
      {"EVERY  10", Every("EVERY  10",
                          "is read as EVERY 1 (every day): only the three "
                          "characters after EVERY count; write `EVERY 10`")},
      {"EVERY 100",
       Every("EVERY 100", "is read as EVERY 10: only the three characters after EVERY count")},
      {"EVERY   7", Every("EVERY   7",
                          "gives no day list: only the three characters after EVERY are read, "
                          "and they hold no number; write `EVERY 7`")},
      // DAYS= entries that can never match (two characters at 1, 4, 7, ...).
      {"DAYS=3", "day `3` of DAYS= can never match: days are two digits, as in 03"},
      {"DAYS=01,15,3", "day `3` of DAYS= can never match: days are two digits, as in 03"},
      {"DAYS=32", "day `32` of DAYS= can never match: days run from 01 to 31"},
      {"DAYS=00,15", "day `00` of DAYS= can never match: days run from 01 to 31"},
      {"DAYS=0l", "day `0l` of DAYS= can never match: days are two digits, as in 01"},
      {"DAYS=1,3",
       "day `1,` of DAYS= can never match: days are two digits at every third character, as in "
       "01,03"},
      {"DAYS=01,3,15",
       "days `3,` and `5` of DAYS= can never match: days are two digits at every third "
       "character, as in 01,03,15"},
      {"DAYS=1,9,17,25",
       "days `1,`, `,1` and `,2` of DAYS= can never match: days are two digits at every third "
       "character, as in 01,09,17,25"},
      {"DAYS= 01,15",
       "days ` 0` and `,1` of DAYS= can never match: days are two digits at every third "
       "character, as in 01,15"},
      {"DAYS=a,b,c,d,e",
       "days `a,`, `,c` and `d,` of DAYS= can never match: days are two digits at every third "
       "character, as in 01,15"},
      {"DAYS=1,2,3,4,5,6,7",
       "days `1,`, `,3`, `4,`, `,6` and 1 more of DAYS= can never match: days are two digits at "
       "every "
       "third character, as in 01,02,03,04,05,06,07"},
      {"DAYS=01-15-31-99-100-7",
       "days `99` and `-7` of DAYS= can never match: days are two digits at every third "
       "character, as in 01,15"},
      {"DAYS=all",
       "`DAYS=all` is not every day: only DAYS=ALL exactly, in capitals and with nothing after "
       "it, means every day"},
      {"DAYS=ALL ",
       "`DAYS=ALL ` is not every day: only DAYS=ALL exactly, in capitals and with nothing after "
       "it, means every day"},
      {"DAYS=", "`DAYS=` lists no day, so no day is an archiving day"},
      {"DAYS=01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,"
       "28,29,30,31,01",
       "`DAYS=01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,1...` has more than 31 days; "
       "what follows the 31st is not read"},
      // KILL= with none of its forms.
      {"KILL= YES", "`KILL= YES`" + killForms},
      {"KILL=ON", "`KILL=ON`" + killForms},
      {"kill=1", "`kill=1`" + killForms},
      {"KILL=", "`KILL=`" + killForms},
      // DEL= too short to delete anything.
      {"DEL=S", "`DEL=S` can never delete a line: a delete string needs two or more characters"},
      {"DEL=", "`DEL=` can never delete a line: a delete string needs two or more characters"},
      // Blanks that become part of a name.
      {"LOG= x.log", "`LOG= x.log`: a blank after the = is part of the log name"},
      {"LOG=X.LOG ", "`LOG=X.LOG `: a blank at the end is part of the log name"},
      {"LOG= X ", "`LOG= X `: blanks after the = and at the end are part of the log name"},
      {"LOG=", "`LOG=` names no log file"},
      {"PATH= LOGS", "`PATH= LOGS`: a blank after the = is part of the save path"},
      // Column lines read at fixed columns other than they look.
      {"XCALLS=1 11 CALLSIGN",
       "`XCALLS=1 11 CALLSIGN` is read at fixed columns as start 1, length 1 and label "
       "`ALLSIGN`: start and length are two characters each, in columns 8-9 and 11-12"},
      {"XDATES=5 3 MODE",
       "`XDATES=5 3 MODE` is read at fixed columns as start 5, length 0 and label `DE`: start "
       "and length are two characters each, in columns 8-9 and 11-12"},
      {"XCALLS=01 1 CALLSIGN",
       "`XCALLS=01 1 CALLSIGN` is read at fixed columns as start 1, length 1 and label "
       "`ALLSIGN`: start and length are two characters each, in columns 8-9 and 11-12"},
      {"XCALLS=01 11CALLSIGN",
       "`XCALLS=01 11CALLSIGN` is read at fixed columns as start 1, length 11 and label "
       "`ALLSIGN`: start and length are two characters each, in columns 8-9 and 11-12"},
      {"XSTART=001 11",
       "`XSTART=001 11` is read at fixed columns as start 0, length 1 and no label: start and "
       "length are two characters each, in columns 8-9 and 11-12"},
      {"XCLEAR=56 06 END",
       "`XCLEAR=56 06 END`: a label of fewer than four characters is not taken, so column 3 "
       "keeps its label"},
      {"xother=40 05 QTH",
       "`xother=40 05 QTH`: a label of fewer than four characters is not taken, so column 5 "
       "keeps its label"},
      // ALL and * take any line that begins with them.
      {"ALLDAYS", "`ALLDAYS` begins with ALL, so it is read as ALL" + everyDay},
      {"*x", "`*x` begins with *, so it is read as *" + everyDay},
      // A line that begins with EVERY is an EVERY line.
      {"Every day", Every("Every day",
                          "has no number after EVERY, so the day list stays as it "
                          "was; " +
                              std::string(kEveryTakes))},
      {"Allow=no", "`Allow=no` begins with ALL, so it is read as ALL" + everyDay},
      {"**** notes ****", "`**** notes ****` begins with *, so it is read as *" + everyDay},
      // A long line is quoted by its start.
      {"LOGFILE=" + std::string(70, 'x'), "`LOGFILE=" + std::string(49, 'x') + "...`" + skipped},
      // A line feed inside a line: the file, or part of it, has LF line ends.
      {"LOG=a\nKILL=YES\n",
       "a line feed without a carriage return ends no line here, so what follows it is read as "
       "part of this line; save the file with CR LF line ends"},
  };
  // A missing warning becomes "(none)", so both sides are plain strings and a failure shows them
  // in full. EXPECT_EQ lets the loop go on, so one run reports every bad row.
  for (const auto& row : rows) {
    EXPECT_EQ(ConfigLineWarning(row.line).value_or("(none)"), row.warning) << row.line;
  }
}

// Guards against false alarms. Many lines sit just beside a rule: `Ever since 1997` starts one
// edit from EVERY but goes on with more than a number, `KILLER` has no "=", and `DAYS=01,15,` ends
// in a separator that starts no new entry.
TEST(ConfigLineWarning, CommentsBlankLinesFreeTextAndGoodSettingsStaySilent) {
  // Views of string literals, which live as long as the program. The row with a zero byte states
  // its length of 2, because a view made from the bare pointer would end at that byte and only
  // repeat the empty line.
  const std::string_view lines[] = {
      // Comments, empty lines, free text.
      "",
      "#",
      "# KIL=YES",
      "#LOG=X.LOG",
      "#   DAYS=01,09,17,25       - List of Days in the Month",
      " ",
      "\t",
      "   # indented comment",
      "Free text about the station",
      "This file is the terminal's",
      "Call sign list follows",
      "Ever since 1997",
      "ALL DAYS",
      "ALL                    - Every Day ",
      "* every day",
      "Kill the log?",
      "Log files are kept",
      "Days off",
      "  indented free text",
      " * a bullet point",
      " ALL of this is text",
      "  EVERY so often",
      "KILLER",
      "[general]",
      "x: y",
      "=YES",
      "1=2",
      "-KILL=YES",
      "http://example.org/a=b",
      // Settings that do what they say.
      "LOG=TSTHOST.LOG",
      "log=tsthost.old",
      "KILL=NO",
      "KILL=YES",
      "kill=y",
      "KILL=TRUE",
      "KILL=FALSE",
      "KILL=Nope",
      "PATH=C:\\PACKET\\LOGS\\",
      "path=logs",
      "PATH=\\",
      "PATH=",
      "EVERY 7",
      "EVERY7",
      "EVERY 07",
      "EVERY 10",
      "EVERY10",
      "every 3",
      "EVERY 7 days",
      "EVERY 1",
      "EVERY  7",
      "DAYS=01,09,17,25",
      "days=01 15;20",
      "DAYS=15",
      "DAYS=*",
      "DAYS=*x",
      "DAYS=ALL",
      "DAYS=01,15,",
      "DAYS=31,30",
      "ALL",
      "all",
      "*",
      "ALL  ",
      "* ",
      "DEL=SWITCH",
      "del=Switch",
      "DEL=??:??",
      "DEL= 0",
      "XCALLS=01 11 CALLSIGN",
      "xstart=23 11 Date of QSO ",
      "XOTHER=40 05 MODE",
      "XOTHER=00 00",
      "XCLEAR=56 06",
      "XCLEAR=56 06 ",
      "XSTART=-1 -1 ABCD",
      "XSTART=.5 1  ABCD",
      "XCALLS=01,11,CALLSIGN",
      "XCALLS= 1 11 CALLSIGN",
      "XCALLS=",
      "XCALLS=1",
      "XCALLS=99 99",
      // Binary bytes are no setting.
      std::string_view("\x00\xff", 2),
      "\x1a",
      "\x01KILL=YES",
  };
  for (std::string_view line : lines) {
    // Comparing with "(none)" makes a failure print the unwanted warning itself.
    EXPECT_EQ(ConfigLineWarning(line).value_or("(none)"), "(none)") << line;
  }
}

// The default file must not warn about itself, neither as written nor, with three known
// exceptions, when its example lines are uncommented.
TEST(ConfigLineWarning, NoLineOfTheDefaultFileWarns) {
  // One directory without a closing backslash and the root, which has one, since the settings
  // written to the file are built from the directory.
  for (const std::string dir : {"C:\\PACKET", "C:\\"}) {
    // A new host for each directory, so the second round reads only the file it wrote itself.
    testing::TestHost host;
    Console console(*host.platform);
    WriteDefaultConfig(*host.platform, console, BuiltInSettings(dir), PrepareIdentityTexts());
    const std::string bytes = host.dir.ReadFile("ARKIVATE.CFG");
    std::size_t lines = 0;
    // The loop header counts the lines, while the position moves at the foot of the body.
    for (std::size_t at = 0; at < bytes.size(); ++lines) {
      const std::size_t end = bytes.find("\r\n", at);
      const std::string line = bytes.substr(at, end - at);
      EXPECT_EQ(ConfigLineWarning(line).value_or("(none)"), "(none)") << line;
      // Made active, as its comments say, its example lines are silent too,
      // but for the built-in label too short to be taken (XDATES=56 06 END
      // keeps column 4's own, which is END), the remark after the day list,
      // which is read as days, and the EVERY line, which is no example.
      if (line.rfind("#   ", 0) == 0) {
        // Drops the "#" and the three blanks behind it, so that the setting starts in column 1;
        // with a blank left in front it would get the begins-with-a-blank warning instead.
        const std::string active = line.substr(4);
        // rfind with position 0 looks only at the start of the string, so these two tests mean
        // "begins with". The XDATES line is compared whole, so other XDATES examples must stay
        // silent.
        const bool warns = active == "XDATES=56 06 END" || active.rfind("DAYS=", 0) == 0 ||
                           active.rfind("EVERY n", 0) == 0;
        // Compares both ways: an exception that stops warning fails just as a new warning does.
        EXPECT_EQ(ConfigLineWarning(active).has_value(), warns) << active;
      }
      // Steps over both characters of the CR LF. After the last line this equals the size of the
      // file, which ends the loop.
      at = end + 2;
    }
    // Shows that the loop really saw the file, as an empty one would pass every check above.
    // Adding or removing a line of the default file means changing this number.
    EXPECT_EQ(lines, 38u);
  }
}

// Without a line feed there is no warning, whatever the flag says. With one, the flag only picks
// the wording.
TEST(LineFeedWarning, TheWholeFileOrPartOfIt) {
  EXPECT_FALSE(LineFeedWarning("LOG=A", true));
  EXPECT_FALSE(LineFeedWarning("", false));
  EXPECT_EQ(LineFeedWarning("LOG=A\nKILL=YES\n", true).value_or("(none)"),
            "the file uses line feeds without carriage returns, so it is read as one line and "
            "only its first setting can take effect; save it with CR LF line ends");
  // This function does not skip comments, though ConfigLineWarning returns before calling it when
  // a line starts with "#".
  EXPECT_EQ(LineFeedWarning("#\n", false).value_or("(none)"),
            "a line feed without a carriage return ends no line here, so what follows it is read "
            "as part of this line; save the file with CR LF line ends");
}

// Covers each kind of edit at the start, middle or end of a word, and pairs that need more than
// one.
TEST(OneEditApart, InsertionDeletionSubstitutionAndSwap) {
  struct Row {
    std::string_view a, b;
    bool apart;
  };
  // KLIL and KILL first differ at index 1; the rests after it, `IL` and `LL`, differ, so it is no
  // replacement, but the two letters there are each other's swapped and the final `L` agrees. LKIL
  // fails both tests, since it needs a deletion and an insertion.
  const Row rows[] = {
      {"KIL", "KILL", true},    {"KILLL", "KILL", true},
      {"KILT", "KILL", true},   {"KLIL", "KILL", true},
      {"IKLL", "KILL", true},   {"KILL", "KILL", false},
      {"KI", "KILL", false},    {"LKIL", "KILL", false},
      {"", "A", true},          {"", "", false},
      {"DAY", "DAYS", true},    {"ADYS", "DAYS", true},
      {"DASY", "DAYS", true},   {"DYAS", "DAYS", true},
      {"SYAD", "DAYS", false},  {"XCALSL", "XCALLS", true},
      {"EVER", "EVERY", true},  {"VERY", "EVERY", true},
      {"EVEN", "EVERY", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(OneEditApart(row.a, row.b), row.apart) << row.a << " " << row.b;
    // The function swaps its arguments only when the first is longer, so words of equal length
    // take a different path in each direction, and the answer must be the same.
    EXPECT_EQ(OneEditApart(row.b, row.a), row.apart) << row.b << " " << row.a;
  }
}

// The reader with the warnings: one stderr line per suspicious line, in
// file order, naming the file and the line; the settings as they would be
// without any warning.
TEST(ReadConfiguration, WarnsPerLineAndReadsAsBefore) {
  const std::vector<std::string> lines = {
      "# a comment",      "KIL=YES", "KILL = YES", " LOG=X.LOG", "DAY=03", "EVERY 3",
      "Free text",        "EVERY 8", "DAYS=1,3",   "DEL=S",      "",       "DEL=SWITCH",
      "XCLEAR=56 06 END",
  };
  std::string bytes;
  // CR LF after every entry keeps entry i on line i + 1 of the file; line feeds alone would make
  // it all one line.
  for (const auto& line : lines) bytes += line + "\r\n";
  testing::TestHost host;
  host.dir.WriteFile("ARKIVATE.CFG", bytes);
  Settings read = BuiltInSettings(host.dir.Dos());
  // ASSERT rather than EXPECT, because the comparisons below mean nothing if the file was not
  // read.
  ASSERT_EQ(ReadConfiguration(*host.platform, ConfigPath(read), read), ConfigOutcome::kRead);

  // The yardstick: the same lines put through ApplyConfigLine directly, with no warnings involved.
  Settings applied = BuiltInSettings(host.dir.Dos());
  for (const auto& line : lines) ApplyConfigLine(applied, line);
  EXPECT_EQ(read.saveDays, applied.saveDays);
  // The value is stored as written, although its entry `1,` can never match. It replaces the list
  // from EVERY 3; EVERY 8 had changed nothing.
  EXPECT_EQ(read.saveDays, "1,3");
  // The built-in name stays, since the only LOG= line begins with a blank and is skipped.
  EXPECT_EQ(read.logName, "TSTHOST.LOG");
  // Neither KIL=YES nor KILL = YES is a setting, so neither may turn deletion on.
  EXPECT_FALSE(read.deleteSource);
  // `S` is kept despite its warning that it can never delete a line: warnings do not filter what
  // is stored.
  EXPECT_EQ(read.deleteStrings, (std::vector<std::string>{"S", "SWITCH"}));
  // Index 2 is column 3, the XCLEAR column. END has fewer than four characters, so the label stays
  // START.
  EXPECT_EQ(read.columns[2].label, "START");

  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The expected text comes from ConfigLineWarning itself, so this part checks the prefix, the
    // numbering and the order; the wording is pinned by the tables above and the two literal
    // searches below.
    if (auto warning = ConfigLineWarning(lines[i])) {
      expected += "arkivate: " + host.dir.Dos() + "\\ARKIVATE.CFG (" + host.dir.path() +
                  "/ARKIVATE.CFG) line " + std::to_string(i + 1) + ": " + *warning + "\n";
    }
  }
  // Without this count, the next comparison would also hold if both texts were empty.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 8);
  EXPECT_EQ(host.err, expected);
  EXPECT_NE(host.err.find("ARKIVATE.CFG) line 2: `KIL=YES` is not a setting and is skipped"),
            std::string::npos);
  EXPECT_NE(host.err.find("ARKIVATE.CFG) line 9: day `1,` of DAYS= can never match"),
            std::string::npos);
}

// Line feeds alone must lead to one warning for the line that holds them, not to one for each
// setting inside it.
TEST(ReadConfiguration, AnLfOnlyFileIsOneLineWithOneWarning) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string err;  // after "arkivate: <path> "
  };
  const std::string whole =
      "line 1: the file uses line feeds without carriage returns, so it is read as one line and "
      "only its first setting can take effect; save it with CR LF line ends\n";
  const std::string part =
      ": a line feed without a carriage return ends no line here, so what follows it is read as "
      "part of this line; save the file with CR LF line ends\n";
  // In the first row KIL=YES and DAYS=3 would each warn on a line of their own, but the line feed
  // warning takes their place. The row starting with "#" warns although ConfigLineWarning is
  // silent on comments. A Ctrl-Z at the end does not stop the file from counting as one line, and
  // a CR alone is a full line end.
  const Row rows[] = {
      {"LF-only", "LOG=a\nKIL=YES\nDAYS=3\n", whole},
      {"LF-only starting with #", "#x\nLOG=a\n", whole},
      {"LF-only, then Ctrl-Z", "ALL\nKILL=YES\n\x1a", whole},
      {"LF-only after CR LF lines", "ALL\r\nKILL=YES\nDEL=S\n", "line 2" + part},
      {"LF-only before CR LF lines", "ALL\nKILL=YES\r\nDEL=SW\r\n", "line 1" + part},
      {"CR LF lines", "ALL\r\nKILL=YES\r\n", ""},
      {"CR-only lines", "ALL\rKILL=YES\r", ""},
  };
  for (const auto& row : rows) {
    // A new host per row, so that host.err holds the output of this row only.
    testing::TestHost host;
    host.dir.WriteFile("ARKIVATE.CFG", row.bytes);
    Settings settings = BuiltInSettings(host.dir.Dos());
    ReadConfiguration(*host.platform, ConfigPath(settings), settings);
    // An empty row.err means no output at all, not a path with nothing after it.
    EXPECT_EQ(host.err, row.err.empty() ? ""
                                        : "arkivate: " + host.dir.Dos() + "\\ARKIVATE.CFG (" +
                                              host.dir.path() + "/ARKIVATE.CFG) " + row.err)
        << row.what;
  }
}

// The reader keeps ten DEL= strings. The first line past that gets one warning about the limit,
// and later ones get none of any kind.
TEST(ReadConfiguration, DeleteLinesBeyondTheTenthWarnOnceAndNoMore) {
  testing::TestHost host;
  std::string bytes;
  for (int i = 1; i <= 13; ++i) bytes += "DEL=" + std::string(i % 2 ? "S" : "SW") + "\r\n";
  host.dir.WriteFile("ARKIVATE.CFG", bytes);
  Settings settings = BuiltInSettings(host.dir.Dos());
  ReadConfiguration(*host.platform, ConfigPath(settings), settings);
  // The five short strings use up places among the ten, although they can never delete a line.
  EXPECT_EQ(settings.deleteStrings.size(), 10u);
  const std::string path =
      "arkivate: " + host.dir.Dos() + "\\ARKIVATE.CFG (" + host.dir.path() + "/ARKIVATE.CFG) line ";
  std::string expected;
  // The odd lines within the first ten, in file order.
  for (int i : {1, 3, 5, 7, 9}) {
    expected += path + std::to_string(i) +
                ": `DEL=S` can never delete a line: a delete string needs two or more "
                "characters\n";
  }
  expected += path + "11: more than 10 DEL= lines; this one and any later ones are ignored\n";
  EXPECT_EQ(host.err, expected);
}

}  // namespace
}  // namespace arkivate
