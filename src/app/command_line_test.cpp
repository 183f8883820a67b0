#include "app/command_line.h"

#include <gtest/gtest.h>

namespace arkivate {
namespace {

TEST(ReadCommandLine, OnlyTheLastCharacterCounts) {
  struct Row {
    const char* tail;
    CommandRequest request;
  };
  const Row rows[] = {
      {"", CommandRequest::kNormal},         {"/Q", CommandRequest::kQuiet},
      {"Q", CommandRequest::kQuiet},         {"q", CommandRequest::kQuiet},
      {"-Q", CommandRequest::kQuiet},        {"XQ", CommandRequest::kQuiet},
      {"/H", CommandRequest::kHelp},         {"h", CommandRequest::kHelp},
      {"/?", CommandRequest::kHelp},         {"?", CommandRequest::kHelp},
      {"/Q /H", CommandRequest::kHelp},      {"/H /Q", CommandRequest::kQuiet},
      {"/QUIET", CommandRequest::kNormal},   {"/HELP", CommandRequest::kNormal},
      {"/Q ", CommandRequest::kNormal},      {"/Q\t", CommandRequest::kNormal},
      {"anything", CommandRequest::kNormal},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ReadCommandLine(row.tail), row.request) << "\"" << row.tail << "\"";
}

}  // namespace
}  // namespace arkivate
