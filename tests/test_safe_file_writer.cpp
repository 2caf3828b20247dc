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
