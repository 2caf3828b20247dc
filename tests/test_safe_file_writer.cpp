// The one safe file writer every output uses: nothing at the target until commit, nothing left
// behind by a writer that is given up, and errors kept as values.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "input_file_fixtures.h"
#include "outputs/safe_file_writer.h"
#include "test_support.h"

using namespace varandel;
using varandel::testing::read_file;
using varandel_test::TempDir;

namespace {

// Records what a writer enters and takes out, as the interrupt handler's list would.
class Recorder final : public TemporaryFiles {
  public:
    int remember(const std::string& path) override {
        live.push_back(path);
        return static_cast<int>(live.size()) - 1;
    }
    void forget(int slot) override { live[static_cast<std::size_t>(slot)].clear(); }
    bool empty() const {
        for (const std::string& p : live)
            if (!p.empty()) return false;
        return true;
    }
    std::vector<std::string> live;
};

std::size_t entries(const TempDir& dir) {
    const std::filesystem::path p = std::filesystem::path(dir.path("x")).parent_path();
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(p),
                                                  std::filesystem::directory_iterator()));
}

} // namespace

TEST(SafeFileWriter, TargetChangesOnlyOnCommit) {
    TempDir dir;
    const std::string target = dir.write("out.txt", "old\n");
    Recorder temporaries;
    {
        SafeFileWriter out(target, &temporaries);
        ASSERT_EQ(out.error(), 0);
        EXPECT_FALSE(out.in_place());
        out.write("new ");
        out.write("text\n");
        ASSERT_EQ(temporaries.live.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(temporaries.live[0]));
        EXPECT_EQ(read_file(target), "old\n");
        EXPECT_EQ(out.commit(), 0);
    }
    EXPECT_EQ(read_file(target), "new text\n");
    EXPECT_TRUE(temporaries.empty());
    EXPECT_EQ(entries(dir), 1u);

    // Given up without a commit (an error elsewhere, an exception): the old file stays.
    {
        SafeFileWriter out(target, &temporaries);
        out.write("half");
    }
    EXPECT_EQ(read_file(target), "new text\n");
    EXPECT_TRUE(temporaries.empty());
    EXPECT_EQ(entries(dir), 1u);

    // Two outputs at once each have a temporary file of their own.
    SafeFileWriter a(dir.path("a.txt"), &temporaries), b(dir.path("b.txt"), &temporaries);
    a.write("a\n");
    b.write("b\n");
    EXPECT_EQ(b.commit(), 0);
    EXPECT_EQ(a.commit(), 0);
    EXPECT_EQ(read_file(dir.path("a.txt")), "a\n");
    EXPECT_EQ(read_file(dir.path("b.txt")), "b\n");
    EXPECT_EQ(entries(dir), 3u);
}

TEST(SafeFileWriter, ErrorsAreKeptAndReturned) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir.path("none/out.txt"), ENOENT},
        {dir.path("sub"), EISDIR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileWriter::check(c.path), c.error) << c.path;
        SafeFileWriter out(c.path);
        EXPECT_EQ(out.error(), c.error) << c.path;
        out.write("skipped\n");
        EXPECT_EQ(out.commit(), c.error) << c.path;
    }
    EXPECT_EQ(SafeFileWriter::check(dir.path("new.txt")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path("new.txt")));

    // A full device: the error surfaces by the commit at the latest.
    SafeFileWriter full("/dev/full");
    EXPECT_TRUE(full.in_place());
    full.write(std::string(1 << 16, 'x'));
    EXPECT_EQ(full.commit(), ENOSPC);
}

// The links a path names are followed to their end, dangling ones too: the target is replaced
// through a temporary file next to it, and a link into a missing directory fails at once.
TEST(SafeFileWriter, DanglingLinksAreReplacedThroughATemporaryFile) {
    TempDir dir;
    std::filesystem::create_symlink("out.txt", dir.path("link.txt"));
    std::filesystem::create_symlink("link.txt", dir.path("link2.txt"));
    std::filesystem::create_symlink("none/out.txt", dir.path("lost.txt"));
    std::filesystem::create_symlink("loop.txt", dir.path("loop.txt"));
    Recorder temporaries;
    {
        SafeFileWriter out(dir.path("link2.txt"), &temporaries);
        ASSERT_EQ(out.error(), 0);
        EXPECT_FALSE(out.in_place());
        ASSERT_EQ(temporaries.live.size(), 1u);
        EXPECT_EQ(temporaries.live[0].rfind(dir.path("out.txt.tmp"), 0), 0u);
        out.write("text\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.txt")));
        EXPECT_EQ(out.commit(), 0);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link2.txt")));
    EXPECT_EQ(read_file(dir.path("out.txt")), "text\n");
    EXPECT_EQ(SafeFileWriter::check(dir.path("lost.txt")), ENOENT);
    EXPECT_EQ(SafeFileWriter::check(dir.path("loop.txt")), ELOOP);
}

// Whatever the length of the target's name, its temporary name fits a file name (255 bytes),
// and ordinary names keep the plain suffix.
TEST(SafeFileWriter, TemporaryNamesAlwaysFit) {
    TempDir dir;
    EXPECT_EQ(SafeFileWriter::temporary_name(dir.path("result.txt"), {4242, "node7", "0a1b2c3d"}),
              dir.path("result.txt.tmp4242.node7.0a1b2c3d"));
    const std::string longest_host(64, 'h');
    for (std::size_t length : {150u, 159u, 160u, 200u, 247u, 255u}) {
        const std::string name(length, 'r');
        const std::string temporary =
            SafeFileWriter::temporary_name(dir.path(name), {2147483647, longest_host, "ffffffff"});
        EXPECT_LE(std::filesystem::path(temporary).filename().string().size(), 255u) << length;
        dir.write(name, "old\n");
        SafeFileWriter out(dir.path(name));
        out.write("new\n");
        EXPECT_EQ(out.commit(), 0) << length;
        EXPECT_EQ(read_file(dir.path(name)), "new\n") << length;
    }
}

// In a sticky directory (/tmp) only the file's owner, the directory's owner or root may rename
// over a file: the writer's early check applies the same rule as the final rename.
TEST(SafeFileWriter, StickyDirectoryRule) {
    struct Case {
        mode_t dir_mode;
        uid_t dir_owner, file_owner, user;
        bool allowed;
    } cases[] = {
        {0777, 0, 0, 1000, true},     // not sticky: write permission is enough
        {01777, 0, 0, 1000, false},   // another user's file in /tmp
        {01777, 0, 1000, 1000, true}, // the user's own file
        {01777, 1000, 0, 1000, true}, // the user's own directory
        {01777, 1000, 1000, 0, true}, // root
        {01777, 1000, 1001, 1002, false},
    };
    for (const Case& c : cases) {
        struct stat dir {
        }, file{};
        dir.st_mode = S_IFDIR | c.dir_mode;
        dir.st_uid = c.dir_owner;
        file.st_mode = S_IFREG | 0666;
        file.st_uid = c.file_owner;
        EXPECT_EQ(sticky_allows_replace(dir, file, c.user), c.allowed)
            << std::oct << c.dir_mode << std::dec << " " << c.dir_owner << " " << c.file_owner
            << " " << c.user;
    }
}
