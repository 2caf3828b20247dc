// The progress line on a real terminal of 60 columns (a pseudo-terminal as standard error): every
// redraw fits the terminal's width, so it never wraps onto a second line.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

using varandel::testing::read_file;
using varandel::testing::TempDir;

TEST(ProgressTerminal, SixtyColumnsNeverWrap) {
    TempDir dir;
    const std::string fixtures = std::string(VARANDEL_FIXTURES) + "/job/";
    dir.write("data.txt", read_file(fixtures + "data.txt"));
    dir.write("map.txt", read_file(fixtures + "map.txt"));
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 60;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(master);
        dup2(slave, STDERR_FILENO);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl(VARANDEL_BINARY, VARANDEL_BINARY, "data.txt", "map.txt", "result.txt", "job.log",
              "1000", "4", "2", "1", "--seed", "3", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;

    // Redraws start with a carriage return and end by erasing the rest of the line; the terminal
    // turns the last line feed into CR LF.
    std::vector<std::string> drawn;
    for (std::size_t at = seen.find('\r'); at != std::string::npos;) {
        const std::size_t end = seen.find("\033[K", at);
        if (end == std::string::npos) break;
        drawn.push_back(seen.substr(at + 1, end - at - 1));
        at = seen.find('\r', end);
    }
    ASSERT_FALSE(drawn.empty()) << seen;
    for (const std::string& line : drawn) EXPECT_LT(line.size(), 60u) << line;
    EXPECT_NE(drawn.back().find("53/53  100.0%"), std::string::npos) << drawn.back();
}
