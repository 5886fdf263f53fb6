// Any bytes as a log's present content, then one row appended: the content
// must stay as it was, a torn last line is ended, and the row follows whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "files/AppendFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string before(orvake::fuzz::Text(data, size));
  const auto file = orvake::fuzz::Folder() / "log.csv";
  orvake::fuzz::WriteFile(file, before);
  const std::string header = "a,b\n";
  const std::string row = "1,2\n";
  {
    orvake::AppendFile log(file.string(), header);
    log.Append(row);
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream after;
  after << in.rdbuf();
  std::string expected = before.empty() ? header : before;
  if (!before.empty() && before.back() != '\n') {
    expected += '\n';
  }
  expected += row;
  if (after.str() != expected) {
    std::abort();
  }
  return 0;
}
