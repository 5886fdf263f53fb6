/*
 * Checks how an exception leaving a handler becomes a message for the user. Handlers run through
 * RunHandler, which catches what they throw; a BoxWatcher created beforehand records each box, so
 * the checks read its list afterwards. The two table tests cover the program title and the closing
 * full stop separately.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <new>
#include <stdexcept>

#include "WindowTestSupport.h"
#include "app/ErrorReport.h"

namespace orvake {
namespace {

TEST(WindowErrorReport, ApplicationTitleFromTheProgramFile) {
  struct Row {
    const char* path;
    const char* title;
  };
  // The title ends at the first dot of the file name, so "Orvake.bin.old" gives "Orvake" and
  // ".hidden" gives nothing; the dot in "/a.b/x" belongs to a folder and does not count.
  for (const Row& r : {Row{"/usr/local/bin/orvake", "Orvake"}, Row{"ORVAKE.EXE", "Orvake"},
                       Row{"/opt/Orvake.bin.old", "Orvake"}, Row{"./MeteorWatch", "Meteorwatch"},
                       Row{"/a.b/x", "X"}, Row{"/opt/.hidden", ""}, Row{"", ""}}) {
    EXPECT_EQ(ApplicationTitle(r.path), r.title) << r.path;
  }
}

TEST(WindowErrorReport, FullStopRule) {
  struct Row {
    const char* message;
    const char* text;
  };
  // The rows follow character order: a last character above '.' (0x2E), such as '/' (0x2F) or ':'
  // (0x3A), gains a stop; space, ',', '-' and a line feed lie below it and do not.
  for (const Row& r : {Row{"File not found", "File not found."}, Row{"Done.", "Done."}, Row{"", ""},
                       Row{"code 5:", "code 5:."}, Row{"path a/", "path a/."},
                       Row{"ends in a space ", "ends in a space "}, Row{"dash-", "dash-"},
                       Row{"comma,", "comma,"}, Row{"line\n", "line\n"}}) {
    EXPECT_EQ(WithFullStop(r.message), r.text) << '"' << r.message << '"';
  }
}

TEST(WindowErrorReport, ErrorEndsTheHandlerAndShowsOneStopBox) {
  test::BoxWatcher watcher;
  bool afterThrow = false;
  RunHandler(nullptr, [&] {
    throw std::runtime_error("Create.txt: file not found");
    afterThrow = true;
  });
  EXPECT_FALSE(afterThrow);
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  const test::SeenBox& box = watcher.Boxes()[0];
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, QApplication::applicationName());
  EXPECT_EQ(box.text, QStringLiteral("Create.txt: file not found."));
  EXPECT_EQ(box.buttonCount, 1);
  EXPECT_TRUE(box.hasOk);
  EXPECT_FALSE(ErrorBoxOpen());

  // The program carries on: the next handler runs normally, with no box.
  bool ran = false;
  RunHandler(nullptr, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(watcher.Boxes().size(), 1u);
}

TEST(WindowErrorReport, OutOfMemoryAndForeignExceptionsAreShownToo) {
  test::BoxWatcher watcher;
  RunHandler(nullptr, [] { throw std::bad_alloc(); });
  // An int carries no message, so only a non-empty text is required.
  RunHandler(nullptr, [] { throw 42; });
  ASSERT_EQ(watcher.Boxes().size(), 2u);
  EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("Out of memory."));
  EXPECT_FALSE(watcher.Boxes()[1].text.isEmpty());
}

TEST(WindowErrorReport, FurtherErrorsWhileABoxIsOpenGoToStandardError) {
  bool innerRan = false;
  // While the first box is open its event loop runs a second handler that
  // fails as well: no second box, the message goes to standard error.
  test::BoxWatcher watcher([&] {
    EXPECT_TRUE(ErrorBoxOpen());
    testing::internal::CaptureStderr();
    RunHandler(nullptr, [&] {
      innerRan = true;
      throw std::runtime_error("second failure");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("second failure."), std::string::npos) << err;
  });
  RunHandler(nullptr, [] { throw std::runtime_error("first failure"); });
  // Without this check, a callback that never ran would skip the expectations inside it unnoticed.
  EXPECT_TRUE(innerRan);
  ASSERT_EQ(watcher.Boxes().size(), 1u);
  EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("first failure."));
}

}  // namespace
}  // namespace orvake
