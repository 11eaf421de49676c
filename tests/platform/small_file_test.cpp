// The program's own small files: read only where a regular file is, within a bound; written
// whole, never over anything but a regular file; a write that fails leaves nothing.
#include "platform/small_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/child_process.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

class SmallFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zm_small_file_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = (dir / "note").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static std::string Text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
  fs::path dir;
  std::string path;
};

TEST_F(SmallFileTest, OnlyARegularFileWithinItsBoundIsRead) {
  EXPECT_EQ(ReadSmallFile(path, 10), std::nullopt);  // nothing there
  std::ofstream(path) << "0123456789";
  EXPECT_EQ(ReadSmallFile(path, 10), "0123456789");
  EXPECT_EQ(ReadSmallFile(path, 9), std::nullopt);
  std::ofstream(path) << "";
  EXPECT_EQ(ReadSmallFile(path, 10), "");
  // A link, even to a regular file, a folder, a fifo without a writer (which an open that blocks
  // would wait on for ever) and a device that never ends: none is read.
  const std::string link = (dir / "link").string();
  fs::create_symlink(path, link);
  EXPECT_EQ(ReadSmallFile(link, 10), std::nullopt);
  EXPECT_EQ(ReadSmallFile(dir.string(), 10), std::nullopt);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadSmallFile(fifo, 10), std::nullopt);
  EXPECT_EQ(ReadSmallFile("/dev/zero", 10), std::nullopt);
}

TEST_F(SmallFileTest, AFileIsReplacedWholeAndNothingElseIsWrittenOver) {
  ASSERT_EQ(ReplaceSmallFile(path, "first"), 0);
  EXPECT_EQ(Text(path), "first");
  ASSERT_EQ(ReplaceSmallFile(path, "second"), 0);
  EXPECT_EQ(Text(path), "second");
  EXPECT_EQ(Entries(), 1u);  // nothing fresh left beside it
  EXPECT_TRUE(RemoveSmallFile(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(RemoveSmallFile(path));

  // A folder, a link (to a file of the user's) or a fifo at the name: left as it is.
  const fs::path letter = dir / "letter";
  std::ofstream(letter) << "the user's";
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    if (kind == 0) fs::create_directory(path);
    if (kind == 1) fs::create_symlink(letter, path);
    if (kind == 2) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ReplaceSmallFile(path, "note"), EEXIST);
    EXPECT_FALSE(RemoveSmallFile(path));
    EXPECT_EQ(fs::symlink_status(path).type(), kind == 0   ? fs::file_type::directory
                                               : kind == 1 ? fs::file_type::symlink
                                                           : fs::file_type::fifo);
    EXPECT_EQ(Text(letter), "the user's");
    EXPECT_EQ(Entries(), 2u);
    fs::remove(path);
  }
}

// Every write of bytes fails (the file size limit at 0, as on a full disk): nothing is left, not
// even an empty file, and a file that was there keeps what it held.
TEST_F(SmallFileTest, AWriteThatFailsLeavesNothing) {
  std::ofstream(dir / "before") << "kept";
  const int status = test::StatusOfChild([&] {
    test::LeaveNoRoomToWrite();
    const int fresh = ReplaceSmallFile(path, "a note");
    const int over = ReplaceSmallFile((dir / "before").string(), "a note");
    return fresh == EFBIG && over == EFBIG;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Entries(), 1u);
  EXPECT_EQ(Text(dir / "before"), "kept");
}

}  // namespace
}  // namespace zm
