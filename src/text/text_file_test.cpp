/*
 * Checks reading of text files through TextFileReader and writing through TextFileWriter. The
 * reading tests mostly go through ReadAll, which puts the given bytes in a file of a fresh
 * TestHost, reads it to the end and renders lines and failure as one string, so a whole reading is
 * compared at once. The writing tests give the writer a StringFile, which appends what it is
 * handed to a string of the test. That string is compared after Close, since the writer holds
 * bytes back until then.
 */
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "failure/failure.h"
#include "support/test_platform.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

using testing::TestHost;

// Every line of `bytes`, read as the program reads a file; "<62>" or "<15>"
// stands for a ReadLine failure, "|" separates the lines.
std::string ReadAll(std::string_view bytes, LineEnds lineEnds = LineEnds::kCarriageReturn,
                    std::uint64_t from = 0) {
  TestHost host;
  host.dir.WriteFile("F.TXT", bytes);
  TextFileReader reader(*host.platform, "F.TXT", lineEnds, from);
  std::string lines;
  // The loop stops at the end of the file or at Ctrl-Z, and one more ReadLine must then fail. A
  // failure inside the loop, such as 15 for a line too long, reaches the same handler and keeps
  // the lines read before it.
  try {
    while (!reader.AtEnd()) lines += std::string(reader.ReadLine()) + "|";
    reader.ReadLine();
  } catch (const Failure& failure) {
    return lines + "<" + std::to_string(failure.code()) + ">";
  }
  // Reached when ReadLine at the end returned a line instead of failing; no expected string holds
  // this text, so the comparison fails.
  return lines + "<no failure at the end>";
}

TEST(TextFileReader, LineEndsCtrlZAndTheEnd) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string lines;
  };
  // The literals with \x1a are split in two because a hex escape takes every hex digit that
  // follows, and the A or B of the next line is one. The NUL row gives its lengths, 5 and 8,
  // because a string built from a plain literal would stop at the NUL.
  const Row rows[] = {
      {"last line without a line end", "A\r\nB", "A|B|<62>"},
      {"a lone LF is a character", "A\nB\r\n", "A\nB|<62>"},
      {"CR CR LF gives an empty line", "A\r\r\nB", "A||B|<62>"},
      {"Ctrl-Z ends the file",
       std::string("A\x1a"
                   "B\r\n"),
       "A|<62>"},
      {"Ctrl-Z right at the start",
       std::string("\x1a"
                   "A"),
       "<62>"},
      {"an empty file", "", "<62>"},
      {"CR LF CR LF ends with one empty line", "A\r\n\r\n", "A||<62>"},
      {"CR alone ends a line", "A\rB\r", "A|B|<62>"},
      {"LF-only file is one line", "A\nB\nC\n", "A\nB\nC\n|<62>"},
      {"bytes of 128 and more pass unchanged", "\x80\xff\t\r\n", "\x80\xff\t|<62>"},
      {"NUL bytes are characters", std::string("A\0B\r\n", 5), std::string("A\0B|<62>", 8)},
  };
  for (const auto& row : rows) EXPECT_EQ(ReadAll(row.bytes), row.lines) << row.what;
}

TEST(TextFileReader, InALogALoneLineFeedEndsALineToo) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string lines;
  };
  // In the LF CR row the LF ends "A" and the CR then ends an empty line: only an LF right after a
  // CR is joined to it, not the other way round.
  const Row rows[] = {
      {"LF-only lines", "A\nB\nC\n", "A|B|C|<62>"},
      {"CR LF is one line end", "A\r\nB\r\n", "A|B|<62>"},
      {"CR alone", "A\rB\r", "A|B|<62>"},
      {"a mix", "A\r\nB\nC\rD", "A|B|C|D|<62>"},
      {"LF CR is two line ends", "A\n\rB", "A||B|<62>"},
      {"LF LF gives an empty line", "A\n\nB\n", "A||B|<62>"},
      {"Ctrl-Z still ends the file",
       std::string("A\n\x1a"
                   "B\n"),
       "A|<62>"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ReadAll(row.bytes, LineEnds::kCarriageReturnOrLineFeed), row.lines) << row.what;
  }
  // A large LF-only log is many lines, not one line too long.
  std::string bytes, expected;
  // The 3000 records come to 34890 bytes, more than twice kMaxTextLength, so taking LF as a
  // character here would end in "<15>".
  for (int i = 0; i < 3000; ++i) {
    bytes += "record " + std::to_string(i) + "\n";
    expected += "record " + std::to_string(i) + "|";
  }
  EXPECT_EQ(ReadAll(bytes, LineEnds::kCarriageReturnOrLineFeed), expected + "<62>");
}

TEST(TextFileReader, ReadsFromAnOffsetToTheSizeItHadWhenOpened) {
  // "AB" and its CR LF take offsets 0 to 3, so offset 4 is the C. In the next check the offset
  // equals the file's size, which reads like an empty file.
  EXPECT_EQ(ReadAll("AB\r\nCD\r\nEF", LineEnds::kCarriageReturn, 4), "CD|EF|<62>");
  EXPECT_EQ(ReadAll("AB\r\n", LineEnds::kCarriageReturn, 4), "<62>");

  TestHost host;
  host.dir.WriteFile("F.LOG", "one\r\ntwo");
  // Offset 5 is just after "one" and its CR LF. The file has 8 bytes at this moment, and that size
  // bounds the reading although the rewrite below makes it 17.
  TextFileReader reader(*host.platform, "F.LOG", LineEnds::kCarriageReturn, 5);
  host.dir.WriteFile("F.LOG", "one\r\ntwo\r\nthree\r\n");  // appended after the open
  // The end of the reading closes this line; the CR LF now behind "two" lies outside the 8 bytes.
  EXPECT_EQ(reader.ReadLine(), "two");
  EXPECT_TRUE(reader.AtEnd());
  // Asked only after AtEnd, as the reader requires.
  EXPECT_TRUE(reader.OnlyEndMarksLeft());
  const FileIdentity read = reader.IdentityAsRead();
  EXPECT_EQ(read.size, 8u);      // where the reading stopped
  EXPECT_EQ(read.linesEnd, 5u);  // "two" had no line end when it was read
}

TEST(TextFileReader, LongLinesAndBufferBoundaries) {
  // Exactly kMaxTextLength bytes, the longest line allowed. It passes with and without a line end,
  // so the limit counts the text alone; one x more gives 15, after the line before it was handed
  // out.
  const std::string longest(kMaxTextLength, 'x');
  EXPECT_EQ(ReadAll(std::string(300, 'a') + "\r\n"), std::string(300, 'a') + "|<62>");
  EXPECT_EQ(ReadAll(longest + "\r\n"), longest + "|<62>");
  EXPECT_EQ(ReadAll(longest), longest + "|<62>");
  EXPECT_EQ(ReadAll("A\r\n" + longest + "x\r\nB"), "A|<15>");

  // Many lines over several buffer fills, with a CR LF split across a fill
  // somewhere: every line comes back whole and in order.
  std::string bytes, expected;
  // Each line carries its own number and 0 to 12 dots, so a line lost, doubled or out of order
  // changes the result, and line ends fall at irregular offsets.
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 13, '.');
    bytes += line + "\r\n";
    expected += line + "|";
  }
  EXPECT_EQ(ReadAll(bytes), expected + "<62>");
}

TEST(TextFileReader, MissingFileAndDirectory) {
  TestHost host;
  for (auto [path, code] :
       {std::pair{"NONE.TXT", kFileNotFound}, {"NODIR\\NONE.TXT", kPathNotFound}}) {
    try {
      // The constructor opens the file, so the failure must come from here and not from a first
      // ReadLine.
      TextFileReader reader(*host.platform, path);
      ADD_FAILURE() << path << " opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), code) << path;
    }
  }
}

// Collects what a writer hands to its file.
class StringFile : public OutputFile {
 public:
  // Keeps a reference, so the string must outlive the writer that owns this file; the tests
  // declare it before the writer.
  explicit StringFile(std::string& bytes) : bytes_(bytes) {}
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  FinishResult Finish() override { return FinishResult::kDone; }

 private:
  std::string& bytes_;
};

TEST(TextFileWriter, TabToWritesBlanksOrALineEndFirst) {
  struct Row {
    const char* what;
    std::string before;
    int column;
    std::string after;
  };
  // TabTo(3) means two bytes stand before the next one. After "12" that holds already and nothing
  // is added; after "12345" a line end comes first and then two blanks. 300 is taken as column 1,
  // so "ab" gets a line end and no blanks.
  const Row rows[] = {
      {"at column 0 to 3", "", 3, "  "},
      {"past column 3", "12345", 3, "12345\r\n  "},
      {"already there", "12", 3, "12"},
      {"outside 1..256 counts as column 1", "ab", 300, "ab\r\n"},
      {"column 0 counts as column 1", "", 0, ""},
      {"column 256", "", 256, std::string(255, ' ')},
  };
  for (const auto& row : rows) {
    std::string bytes;
    {
      TextFileWriter writer(std::make_unique<StringFile>(bytes), "T");
      writer.Write(row.before);
      writer.TabTo(row.column);
      writer.Close();
    }
    EXPECT_EQ(bytes, row.after) << row.what;
  }
}

TEST(TextFileWriter, WritesNumbersLineEndsAndNothingAfterTheLast) {
  std::string bytes;
  TextFileWriter writer(std::make_unique<StringFile>(bytes), "T");
  writer.Write("N=");
  writer.WriteNumber(5);
  // "N=" is 2 bytes and the number 5 is written as 3: a blank in the place of a sign, the digit
  // and a blank after it. For -0.5 the minus takes the sign's place and the zero before the point
  // is left out.
  EXPECT_EQ(writer.column(), 5);
  writer.EndLine();
  EXPECT_EQ(writer.column(), 0);
  writer.WriteNumber(-0.5f);
  writer.EndLine();
  writer.Close();
  EXPECT_EQ(bytes, "N= 5 \r\n-.5 \r\n");
}

TEST(TextFileWriter, LargeWritesKeepTheirOrder) {
  std::string bytes, expected;
  {
    TextFileWriter writer(std::make_unique<StringFile>(bytes), "T");
    // Lengths run from 0 to 199, so every 200th line is empty. With their line ends these lines
    // come to 507500 bytes, which fit in the write buffer.
    for (int i = 0; i < 5000; ++i) {
      const std::string text = std::string(static_cast<std::size_t>(i % 200), 'a' + i % 26);
      writer.Write(text);
      writer.EndLine();
      expected += text + "\r\n";
    }
    // 614400 bytes no longer fit beside the 507500 written before, so the buffer must be handed on
    // along the way, and the earlier lines have to reach the file first.
    const std::string huge(600 * 1024, 'z');
    writer.Write(huge);
    expected += huge;
    writer.Close();
  }
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace arkivate
