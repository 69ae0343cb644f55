// Runs one of the project's programs as a separate process and captures its
// stdout and stderr bytes and its exit status, for the program tests.
#ifndef ASTROKIT_TEST_RUN_PROGRAM_HPP
#define ASTROKIT_TEST_RUN_PROGRAM_HPP

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace program_test {

struct result {
    std::string out, err;
    int status = -1; // exit status, or -1 when the process did not exit normally
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `program` with argv = {program, args...}, or with an empty argv when
// `with_argv0` is false. Stdout goes to `out_path` when one is given (such as
// /dev/full), else it is captured like stderr.
inline result run(const char *program, const std::vector<std::string> &args,
                  const char *out_path = nullptr, bool with_argv0 = true) {
    char dir_template[] = "/tmp/astrokit_program_test.XXXXXX";
    const char *dir = mkdtemp(dir_template);
    EXPECT_NE(dir, nullptr);
    if (!dir) return {};
    const std::string out_file = std::string(dir) + "/out", err_file = std::string(dir) + "/err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path ? out_path : out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char *> argv;
    if (with_argv0) argv.push_back(const_cast<char *>(program));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    result r;
    pid_t pid;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (!out_path) r.out = slurp(out_file);
    r.err = slurp(err_file);
    std::remove(out_file.c_str());
    std::remove(err_file.c_str());
    rmdir(dir);
    return r;
}

} // namespace program_test

#endif // ASTROKIT_TEST_RUN_PROGRAM_HPP
